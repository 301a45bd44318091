import type { IBuffer, IDisposable, IMarker, Terminal } from "@xterm/xterm";

// The line the user is typing, read from what the widget shows: the shell's
// line editor has drawn it, whatever keys made it (recall, Tab, word
// deletes, a redraw after clearing the screen), and what the widget shows
// is the line the user sees. The line begins where the cursor stood when
// its first key was typed, once the widget had drawn everything received
// until then: the shell's prompt ends there. The prompt begins at the
// prompt-start mark (OSC 133;A) where the shell prints one, else at its
// row's start; its text finds the line again where the shell draws it anew.

type Position = { line: number; x: number };

/** What the line holds left of the cursor, and whether the cursor is at its end. */
export type ShownLine = { before: string; atEnd: boolean };

// A line is followed over this many rows at most, so a flood of output on
// one long row never costs more than a few rows' reading.
const MAX_ROWS = 64;

type Anchor = {
  marker: IMarker;
  x: number;
  /** The prompt's text on the line's rows, up to the anchor. */
  prompt: string;
  /** What stood right of the cursor when the line began (a right-hand prompt). */
  tail: string;
};

const cursorOf = (buffer: IBuffer): Position => ({ line: buffer.baseY + buffer.cursorY, x: buffer.cursorX });

const isBefore = (a: Position, b: Position) => a.line < b.line || (a.line === b.line && a.x < b.x);

/** The first row of the wrapped line that holds row `y` (at most MAX_ROWS up). */
function firstRow(buffer: IBuffer, y: number): number {
  const least = Math.max(0, y - MAX_ROWS);
  while (y > least && buffer.getLine(y)?.isWrapped) y--;
  return y;
}

/** The end of the wrapped line that holds row `y` (at most MAX_ROWS down). */
function lineEnd(buffer: IBuffer, y: number, cols: number): Position {
  const most = y + MAX_ROWS;
  while (y < most && buffer.getLine(y + 1)?.isWrapped) y++;
  return { line: y, x: cols };
}

/** The text shown from `from` up to `to` (exclusive) along one wrapped line, blanks kept. */
function readSpan(buffer: IBuffer, from: Position, to: Position): string {
  let text = "";
  for (let y = from.line; y <= to.line; y++) {
    const start = y === from.line ? from.x : 0;
    const end = y === to.line ? to.x : undefined;
    if (end !== undefined && end <= start) continue;
    text += buffer.getLine(y)?.translateToString(false, start, end) ?? "";
  }
  return text;
}

/** Where the text of `count` characters that starts at `from` ends, counted as readSpan reads them. */
function advance(buffer: IBuffer, from: Position, count: number, cols: number): Position {
  const cell = buffer.getNullCell();
  let { line, x } = from;
  let left = count;
  while (left > 0) {
    if (x >= cols) {
      line++;
      x = 0;
      continue;
    }
    const row = buffer.getLine(line);
    if (!row?.getCell(x, cell)) break;
    left -= (cell.getChars() || " ").length;
    x += cell.getWidth() || 1;
  }
  return { line, x };
}

export class LineView {
  private anchor: Anchor | null = null;
  /** Where the last prompt-start mark was drawn. */
  private promptStart: { marker: IMarker; x: number } | null = null;
  /** Bumped when a line ends, so a capture begun for it is dropped. */
  private generation = 0;
  private capturing = -1;
  private lastPrompt = "";
  private readonly marks: IDisposable;

  constructor(private readonly term: Terminal) {
    // Seen as the widget draws it, and passed on to the pane's other readers of the marks.
    this.marks = term.parser.registerOscHandler(133, (data) => {
      if (data.split(";")[0] === "A" && term.buffer.active.type === "normal") {
        this.promptStart?.marker.dispose();
        this.promptStart = { marker: term.registerMarker(0), x: term.buffer.active.cursorX };
      }
      return false;
    });
  }

  /** The line ended (Enter, Ctrl+C, a new prompt): the next key begins another. */
  begin(): void {
    this.generation++;
    this.capturing = -1;
    this.anchor?.marker.dispose();
    this.anchor = null;
  }

  /** A key is on its way to the shell: the first of a line places where the line begins. */
  keyTyped(): void {
    if (this.anchor || this.capturing === this.generation) return;
    const generation = (this.capturing = this.generation);
    // Taken once the widget has drawn what came before the key, its echo not yet.
    this.term.write("", () => {
      if (this.generation === generation && this.capturing === generation) this.capture();
    });
  }

  /** The line as shown now; null while it cannot be placed (no key typed yet, the alternate screen, redrawn elsewhere). */
  read(): ShownLine | null {
    const anchor = this.anchor;
    const buffer = this.term.buffer.active;
    if (!anchor || buffer.type !== "normal") return null;
    const cursor = cursorOf(buffer);
    let from: Position | null = anchor.marker.isDisposed ? null : { line: anchor.marker.line, x: anchor.x };
    if (!from || isBefore(cursor, from) || firstRow(buffer, cursor.line) !== firstRow(buffer, from.line)) from = this.relocate(anchor, buffer, cursor);
    if (!from || cursor.line - from.line > MAX_ROWS) return null;
    const after = readSpan(buffer, cursor, lineEnd(buffer, cursor.line, this.term.cols)).trim();
    return { before: readSpan(buffer, from, cursor), atEnd: after === "" || after === anchor.tail };
  }

  dispose(): void {
    this.begin();
    this.marks.dispose();
    this.promptStart?.marker.dispose();
    this.promptStart = null;
  }

  private capture(): void {
    this.capturing = -1;
    const buffer = this.term.buffer.active;
    if (buffer.type !== "normal") return;
    const cursor = cursorOf(buffer);
    const from = this.promptFrom(buffer, cursor);
    let prompt = readSpan(buffer, from, cursor);
    let at = cursor;
    // Shown after the same prompt as the last line: what follows it was
    // typed or inserted before this key, and belongs to the line.
    const last = this.lastPrompt;
    if (last.trim() && prompt.length > last.length && prompt.startsWith(last)) {
      at = advance(buffer, from, last.length, this.term.cols);
      prompt = last;
    }
    this.lastPrompt = prompt;
    const tail = readSpan(buffer, cursor, lineEnd(buffer, cursor.line, this.term.cols)).trim();
    this.anchor = { marker: this.term.registerMarker(at.line - cursor.line), x: at.x, prompt, tail };
  }

  // The prompt's start on the cursor's rows: the mark where it lies on them.
  private promptFrom(buffer: IBuffer, cursor: Position): Position {
    const rowStart = { line: firstRow(buffer, cursor.line), x: 0 };
    const mark = this.promptStart;
    if (!mark || mark.marker.isDisposed) return rowStart;
    const at = { line: mark.marker.line, x: mark.x };
    return isBefore(at, rowStart) || isBefore(cursor, at) ? rowStart : at;
  }

  // Clearing the screen, or listing completions, draws the prompt and the
  // line again from the start of the cursor's row: the line begins after
  // the prompt there.
  private relocate(anchor: Anchor, buffer: IBuffer, cursor: Position): Position | null {
    const rowStart = { line: firstRow(buffer, cursor.line), x: 0 };
    if (!readSpan(buffer, rowStart, cursor).startsWith(anchor.prompt)) return null;
    const at = advance(buffer, rowStart, anchor.prompt.length, this.term.cols);
    anchor.marker.dispose();
    anchor.marker = this.term.registerMarker(at.line - cursor.line);
    anchor.x = at.x;
    return at;
  }
}
