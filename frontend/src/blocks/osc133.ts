// Reads the command marks (OSC 133) that shell integration prints around
// prompts and commands, and whether the terminal is on its alternate screen.
// Lengths are UTF-16 code units, as JavaScript strings count them.

export type Mark =
  | { kind: "prompt-start" }
  | { kind: "command-input" }
  | { kind: "command-start"; command?: string }
  | { kind: "command-end"; exitCode?: number };

/** A mark and where it ends in the pushed text (0 when it ended in the carried part). */
export type MarkEvent = Mark & { at: number };

const MARK = "\x1b]133;";
const ALT_ON = "\x1b[?1049h";
const ALT_OFF = "\x1b[?1049l";
// Enough for a mark opener or an alternate-screen switch split across messages.
const TAIL_CARRY = 8;

const ESC = 0x1b;
const OSC = 0x5d; // "]", after ESC: a mark
const PRIVATE = 0x3f; // "?", after ESC "[": a screen switch
const CSI = 0x5b;
const OPENERS = [MARK, ALT_ON, ALT_OFF];

// Where `length` characters (read by `code`) end in the start of a mark or
// screen switch cut off there, at `from` or later, or -1. Such a start holds
// one ESC, its first character, so only the last ESC among the last few can
// begin one; nothing before them is looked at.
function cutOpenerStart(length: number, code: (at: number) => number, from = 0): number {
  const least = Math.max(from, length - TAIL_CARRY);
  let esc = length - 1;
  while (esc >= least && code(esc) !== ESC) esc--;
  if (esc < least) return -1;
  const tail = length - esc;
  const begins = (whole: string) => {
    if (tail >= whole.length) return false;
    for (let k = 1; k < tail; k++) if (code(esc + k) !== whole.charCodeAt(k)) return false;
    return true;
  };
  return OPENERS.some(begins) ? esc : -1;
}

// The end of a text from `from` on that may begin a mark or screen switch cut
// off by the message's end, or "". Carrying nothing else keeps the next
// message's text as it came, uncopied.
function cutOpener(t: string, from: number): string {
  const esc = cutOpenerStart(t.length, (at) => t.charCodeAt(at), from);
  return esc < 0 ? "" : t.slice(esc);
}
export const MARK_CARRY_LIMIT = 4096;

/**
 * Where the parser, carrying nothing, must begin to read output bytes as
 * text to find a mark or screen switch: 0 when they may hold one, the start
 * of their end when only that may begin one (an opener cut off, ASCII), -1
 * when they hold none. A coloured flood holds an ESC every few bytes, but
 * "]" and "?" seldom: looking for those costs far less than reading the
 * bytes as text.
 */
export function markFrom(bytes: Uint8Array): number {
  const first = bytes.indexOf(ESC);
  if (first < 0) return -1;
  for (let i = bytes.indexOf(OSC, first); i >= 0; i = bytes.indexOf(OSC, i + 1)) if (bytes[i - 1] === ESC) return 0;
  for (let i = bytes.indexOf(PRIVATE, first); i >= 0; i = bytes.indexOf(PRIVATE, i + 1))
    if (bytes[i - 1] === CSI && bytes[i - 2] === ESC) return 0;
  return cutOpenerStart(bytes.length, (at) => bytes[at]);
}

// The shell scripts write "%", ";" and control characters of a command as
// %XX, so that a command holding ";" or a line break arrives whole; only
// ASCII is escaped, so a "%" not followed by such a code stays as it is.
export function unescapeCommand(text: string): string {
  return text.includes("%") ? text.replace(/%([0-7][0-9A-Fa-f])/g, (_, hex: string) => String.fromCharCode(Number.parseInt(hex, 16))) : text;
}

function parseBody(body: string): Mark | null {
  const [mark, ...fields] = body.split(";");
  switch (mark) {
    case "A":
      return { kind: "prompt-start" };
    case "B":
      return { kind: "command-input" };
    case "C": {
      const field = fields.find((f) => f.startsWith("command="));
      const command = field === undefined ? undefined : unescapeCommand(field.slice("command=".length));
      return command ? { kind: "command-start", command } : { kind: "command-start" };
    }
    case "D": {
      const named = fields.find((f) => f.startsWith("exit="));
      const text = named !== undefined ? named.slice("exit=".length) : fields.find((f) => /^-?\d+$/.test(f));
      if (text === undefined || !/^-?\d+$/.test(text)) return { kind: "command-end" };
      const exitCode = Number.parseInt(text, 10);
      return Number.isSafeInteger(exitCode) ? { kind: "command-end", exitCode } : { kind: "command-end" };
    }
    default:
      return null;
  }
}

export class Osc133Parser {
  carry = "";
  alternateScreen = false;

  push(text: string): MarkEvent[] {
    // Every mark and screen switch begins with an ESC: without one, and
    // nothing carried, there is nothing to find or carry. Most of a flood
    // is such text, and one scan costs a quarter of the four below.
    if (!this.carry && text.indexOf("\x1b") < 0) return [];
    const t = this.carry + text;
    const on = t.lastIndexOf(ALT_ON);
    const off = t.lastIndexOf(ALT_OFF);
    if (on >= 0 || off >= 0) this.alternateScreen = on > off;

    const events: MarkEvent[] = [];
    let p = 0;
    while (p < t.length) {
      const i = t.indexOf(MARK, p);
      if (i < 0) {
        this.carry = cutOpener(t, Math.max(p, t.length - TAIL_CARRY));
        return events;
      }
      const bodyStart = i + MARK.length;
      const bel = t.indexOf("\x07", bodyStart);
      const st = t.indexOf("\x1b\\", bodyStart);
      let end: number;
      let width: number;
      if (bel >= 0 && (st < 0 || bel < st)) {
        end = bel;
        width = 1;
      } else if (st >= 0) {
        end = st;
        width = 2;
      } else {
        this.carry = t.slice(i, i + MARK_CARRY_LIMIT);
        return events;
      }
      const mark = parseBody(t.slice(bodyStart, end));
      p = end + width;
      if (mark) events.push({ ...mark, at: Math.max(0, p - this.carry.length) });
    }
    this.carry = "";
    return events;
  }
}
