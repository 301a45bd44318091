import type { IBuffer, IDisposable, IMarker, Terminal } from "@xterm/xterm";

// Reads the command a block runs from what the widget shows: the shell's own
// line editor has drawn it (typed, recalled, edited or pasted) between the
// prompt and the command-start mark, so the widget's buffer at that mark is
// the one place that knows it. The bash and zsh integrations print the
// prompt-end mark before their prompt text, so the prompt is cut off: it is
// what the widget shows when the first input after the mark reaches the shell.

export type Position = { line: number; x: number };

/**
 * The text from `from` to `to` (exclusive) in the buffer: rows that wrap
 * join directly, other line ends become LF, blanks at the end of each line go.
 */
export function readRange(buffer: IBuffer, from: Position, to: Position): string {
  let text = "";
  for (let y = from.line; y <= to.line; y++) {
    const row = buffer.getLine(y);
    if (!row) break;
    const start = y === from.line ? from.x : 0;
    const end = y === to.line ? to.x : undefined;
    const wraps = y < to.line && !!buffer.getLine(y + 1)?.isWrapped;
    if (y > from.line && !row.isWrapped) text += "\n";
    text += end !== undefined && end <= start ? "" : row.translateToString(!wraps, start, end);
  }
  return text.replace(/[ \t]+$/gm, "");
}

/**
 * The line being edited, from `from` on: up to the end of the cursor's line
 * and its wrapped rows, or up to the cursor's row when the shell has already
 * moved to a fresh line (the cursor at its start).
 */
export function readCommand(buffer: IBuffer, from: Position, cursor: Position): string {
  let last = cursor.line;
  if (cursor.x === 0) last--;
  else while (buffer.getLine(last + 1)?.isWrapped) last++;
  if (last < from.line) return "";
  const row = buffer.getLine(last);
  return readRange(buffer, from, { line: last, x: row ? row.length : 0 }).trim();
}

type Point = { marker: IMarker; x: number };

const pointLine = (p: Point | null) => (p && !p.marker.isDisposed ? p.marker.line : -1);

export class CommandLineReader {
  private term: Terminal | null = null;
  private promptStart: Point | null = null;
  private promptEnd: Point | null = null;
  /** Where the prompt is drawn again after the screen was cleared at it. */
  private redrawnAt: Position | null = null;
  /** The prompt text last cut off, for a line whose input came before its prompt. */
  private lastPrompt = "";
  private state: "idle" | "prompt" | "busy" = "idle";
  private prompts = 0;
  private armed = false;
  private typedAhead = false;
  private abandoned = false;
  /** The line of this prompt was ended (Enter, Ctrl+C): what follows is for the next one. */
  private lineDone = false;
  /** Lines sent while no prompt was reading, oldest first: the shell draws them after a prompt. */
  private ahead: string[] = [];
  private aheadPartial = "";
  private followAhead = false;

  /** `onCommand` gets the shown command at each command-start mark, empty when there is none. */
  constructor(private readonly onCommand: (command: string) => void) {}

  /** Follows the widget's marks as it parses them. */
  attach(term: Terminal): IDisposable {
    this.term = term;
    const handler = term.parser.registerOscHandler(133, (data) => {
      this.mark(data.split(";")[0]);
      return true;
    });
    // Clearing the screen at the prompt (Ctrl+L) redraws the prompt and the
    // line from the cursor's new place; the widget still clears as usual.
    const clear = term.parser.registerCsiHandler({ final: "J" }, (params) => {
      if (params[0] === 2 || params[0] === 3) this.cleared(term);
      return false;
    });
    return {
      dispose: () => {
        handler.dispose();
        clear.dispose();
        this.clearPoints();
        if (this.term === term) this.term = null;
      },
    };
  }

  /** Text on its way to the shell for this pane: typed, pasted, inserted or broadcast. */
  sent(text: string): void {
    if (this.state !== "prompt" || this.lineDone) {
      // The shell reads it only after its next prompt, already drawn with it.
      this.typedAhead = true;
      this.keepAhead(text);
      return;
    }
    // A line begun before its prompt is followed to its end.
    if (this.followAhead) this.keepAhead(text);
    if (text.includes("\x03")) this.abandoned = true;
    if (/[\r\n\x03]/.test(text)) this.lineDone = true;
    if (!this.armed || !this.term) return;
    this.armed = false;
    const term = this.term;
    const prompt = this.prompts;
    // What the shell printed before reading this input is its prompt: take
    // the cursor once the widget has drawn everything received until now.
    term.write("", () => {
      const start = this.promptStart;
      if (!start || start.marker.isDisposed || this.term !== term || this.prompts !== prompt || this.state !== "prompt") return;
      const buffer = term.buffer.active;
      const text = readRange(buffer, { line: start.marker.line, x: start.x }, { line: buffer.baseY + buffer.cursorY, x: buffer.cursorX });
      // Less than the last prompt: the rest of it is still on its way, so
      // this line is read as one typed ahead.
      if (text !== this.lastPrompt && this.lastPrompt.startsWith(text)) return;
      this.promptEnd = this.here(term);
      this.lastPrompt = text;
    });
  }

  dispose(): void {
    this.clearPoints();
    this.term = null;
  }

  private mark(kind: string): void {
    const term = this.term;
    if (!term) return;
    if (kind === "B") {
      this.clearPoints();
      this.prompts++;
      this.promptStart = this.here(term);
      this.state = "prompt";
      this.armed = !this.typedAhead;
      this.followAhead = this.typedAhead;
      this.typedAhead = false;
      this.abandoned = false;
      this.lineDone = false;
    } else if (kind === "C") {
      const command = this.state === "prompt" && !this.abandoned ? this.read(term) : "";
      this.clearPoints();
      this.state = "busy";
      this.armed = false;
      this.followAhead = false;
      this.abandoned = false;
      this.lineDone = false;
      this.onCommand(command);
    }
  }

  private cleared(term: Terminal): void {
    if (this.state !== "prompt") return;
    this.clearPoints();
    // The prompt and the line come back from the cursor on (the clear drops
    // the markers of the rows it erases); the line is read with the prompt cut off.
    const buffer = term.buffer.active;
    this.redrawnAt = { line: buffer.baseY + buffer.cursorY, x: buffer.cursorX };
    this.armed = false;
  }

  private read(term: Terminal): string {
    const buffer = term.buffer.active;
    const cursor = { line: buffer.baseY + buffer.cursorY, x: buffer.cursorX };
    const end = this.promptEnd;
    if (end && pointLine(end) >= 0) return readCommand(buffer, { line: end.marker.line, x: end.x }, cursor);
    const start = this.promptStart;
    const from = start && pointLine(start) >= 0 ? { line: start.marker.line, x: start.x } : this.redrawnAt;
    if (!from) return "";
    const line = readCommand(buffer, from, cursor);
    const prompt = this.lastPrompt.trim();
    if (prompt && line.startsWith(prompt)) {
      this.takeAhead(line);
      return line.slice(prompt.length).trim();
    }
    // No prompt known (the first one) or a changed one (after cd): the line
    // the user sent ahead tells where the prompt ends.
    return this.takeAhead(line) ?? line;
  }

  private keepAhead(text: string): void {
    const lines = (this.aheadPartial + text).split(/[\r\n]/);
    this.aheadPartial = lines.pop() ?? "";
    for (const line of lines) if (line.trim()) this.ahead.push(line.trim());
    if (this.ahead.length > 32) this.ahead.splice(0, this.ahead.length - 32);
  }

  /** The longest line sent ahead that the shown line ends with: the rest is a prompt. */
  private takeAhead(line: string): string | null {
    let found = -1;
    this.ahead.forEach((a, i) => {
      if (line.endsWith(a) && (found < 0 || a.length > this.ahead[found].length)) found = i;
    });
    if (found < 0) return null;
    const command = this.ahead[found];
    this.ahead.splice(0, found + 1);
    return command;
  }

  private here(term: Terminal): Point | null {
    if (term.buffer.active.type !== "normal") return null;
    const marker = term.registerMarker(0);
    return marker ? { marker, x: term.buffer.active.cursorX } : null;
  }

  private clearPoints(): void {
    this.promptStart?.marker.dispose();
    this.promptEnd?.marker.dispose();
    this.promptStart = null;
    this.promptEnd = null;
    this.redrawnAt = null;
  }
}
