import type { IBuffer, IDisposable, IMarker, Terminal } from "@xterm/xterm";

// Reads the command a block runs from what the widget shows, for a
// command-start mark that does not name it: the shell's line editor has
// drawn the line (typed, recalled, edited or pasted) after the prompt's end
// mark (B), on the rows up to the command-start mark (C). Nothing printed
// before B is part of it: not the prompt, not a notice of a finished job.
// The line editor draws B again with the prompt whenever it redraws both
// (after Ctrl+L, a search, a list of completions), so the last B counts.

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

// Pasted text between bracketed-paste markers: its line ends are the text's
// own, which the shell keeps on its line until Enter.
const BRACKETED = /\x1b\[200~[\s\S]*?(?:\x1b\[201~|$)/g;

export class CommandLineReader {
  private term: Terminal | null = null;
  /** Where the line being edited begins: the last B mark, while no C or A came after it. */
  private start: Point | null = null;
  /** Enter was sent for that line: a Ctrl+C after it stops what runs. */
  private ended = false;
  /** The line was given up with Ctrl+C: no command of it ever runs. */
  private givenUp = false;

  /** `onCommand` gets the shown command at each command-start mark, empty when there is none. */
  constructor(private readonly onCommand: (command: string) => void) {}

  /** Follows the widget's marks as it parses them. */
  attach(term: Terminal): IDisposable {
    this.term = term;
    const handler = term.parser.registerOscHandler(133, (data) => {
      this.mark(data.split(";")[0]);
      return true;
    });
    return {
      dispose: () => {
        handler.dispose();
        this.clear();
        if (this.term === term) this.term = null;
      },
    };
  }

  /** Text on its way to the shell for this pane: typed, pasted, inserted or broadcast. */
  sent(text: string): void {
    if (!this.start || this.ended || this.givenUp) return;
    const keys = text.includes("\x1b[200~") ? text.replace(BRACKETED, "") : text;
    const stop = keys.search(/[\r\n\x03]/);
    if (stop < 0) return;
    if (keys[stop] === "\x03") this.givenUp = true;
    else this.ended = true;
  }

  dispose(): void {
    this.clear();
    this.term = null;
  }

  private mark(kind: string): void {
    const term = this.term;
    if (!term) return;
    if (kind === "A") this.clear();
    else if (kind === "B") {
      this.clear();
      this.start = this.here(term);
    } else if (kind === "C") {
      const start = this.start;
      const command = start && !start.marker.isDisposed && !this.givenUp ? this.read(term, start) : "";
      this.clear();
      this.onCommand(command);
    }
  }

  private read(term: Terminal, start: Point): string {
    const buffer = term.buffer.active;
    return readCommand(buffer, { line: start.marker.line, x: start.x }, { line: buffer.baseY + buffer.cursorY, x: buffer.cursorX });
  }

  private here(term: Terminal): Point | null {
    if (term.buffer.active.type !== "normal") return null;
    const marker = term.registerMarker(0);
    return marker ? { marker, x: term.buffer.active.cursorX } : null;
  }

  private clear(): void {
    this.start?.marker.dispose();
    this.start = null;
    this.ended = false;
    this.givenUp = false;
  }
}
