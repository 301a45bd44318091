import type { IDecoration, IDisposable, IMarker, Terminal } from "@xterm/xterm";
import { invoke } from "../shell";
import { LineView } from "./lineView";

// Follows the line the user types into a pane, as the widget shows it, and
// draws the rest of the best history match after the cursor. The line is
// read from the widget after each drawn output rather than rebuilt from the
// keys: the shell's line editor does far more with a key than a model of
// it could follow (recall, Tab, word deletes, clearing the screen), and
// what it draws is the line the user sees.

export const MIN_QUERY_LENGTH = 2;
export const PAUSE_MS = 80;
export const SEARCH_LIMIT = 5;

export type GhostHost = {
  alternateScreen: () => boolean;
  /** Types into the pane's own session only (never broadcast). */
  send: (text: string) => void;
  /** The pane's directory, whose history comes first; null when unknown. */
  cwd?: () => string | null;
};

type HistoryRow = { command: string };

// A key that ends the line: Enter runs it, Ctrl+C gives it up.
const LINE_END = /[\r\n\x03]/;

export class GhostCompletion {
  /** The line left of the cursor while the cursor is at its end, leading blanks dropped; else empty. */
  typedLine = "";
  suggestion = "";
  private term: Terminal | null = null;
  private view: LineView | null = null;
  /** A key went out since the widget last drew: the cursor may be on its way elsewhere. */
  private unechoed = false;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private marker: IMarker | null = null;
  private decoration: IDecoration | null = null;
  private placedX = -1;
  private gone = false;

  constructor(private readonly host: GhostHost) {}

  /** Reads the line from the pane's widget, after each output it draws. */
  attach(term: Terminal): IDisposable {
    const view = new LineView(term);
    this.term = term;
    this.view = view;
    const parsed = term.onWriteParsed(() => this.follow());
    return {
      dispose: () => {
        parsed.dispose();
        view.dispose();
        if (this.view !== view) return;
        this.cancelTimer();
        this.remove();
        this.view = null;
        this.term = null;
      },
    };
  }

  /** For each data event of the widget, before it is sent. */
  onData(data: string): void {
    if (LINE_END.test(data)) {
      this.reset();
      return;
    }
    this.unechoed = true;
    if (!this.host.alternateScreen()) this.view?.keyTyped();
  }

  /** Starts afresh: a new prompt, an ended line, another screen. */
  reset(): void {
    this.typedLine = "";
    this.view?.begin();
    this.cancelTimer();
    this.remove();
  }

  /** Escape drops the suggestion; ArrowRight takes it (true: the key is used up). */
  onKeyDown(event: KeyboardEvent): boolean {
    if (event.key === "Escape") {
      this.remove();
      return false;
    }
    if (event.key !== "ArrowRight" || event.ctrlKey || event.altKey || event.metaKey || event.shiftKey) return false;
    // Taken only as drawn at the line's end, after the widget has drawn every key sent.
    if (!this.suggestion || this.unechoed || !this.placedAtCursor() || this.host.alternateScreen()) return false;
    const rest = this.suggestion;
    this.typedLine += rest;
    this.remove();
    this.host.send(rest);
    return true;
  }

  dispose(): void {
    this.gone = true;
    this.cancelTimer();
    this.remove();
    this.view?.dispose();
  }

  // The widget has drawn output: the line as it shows now. A suggestion
  // stands only at the line's end; one that still fits a changed line moves
  // there until the new search answers.
  private follow(): void {
    if (this.gone) return;
    this.unechoed = false;
    const line = this.host.alternateScreen() ? null : this.view?.read();
    if (!line?.atEnd) {
      this.typedLine = "";
      this.cancelTimer();
      this.remove();
      return;
    }
    const q = line.before.trimStart();
    if (q === this.typedLine) {
      if (this.suggestion && !this.placedAtCursor()) this.show(this.suggestion);
      return;
    }
    const whole = this.suggestion ? this.typedLine + this.suggestion : "";
    this.typedLine = q;
    if (whole.startsWith(q) && whole !== q) this.show(whole.slice(q.length));
    else this.remove();
    this.schedule();
  }

  private cancelTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private schedule(): void {
    this.cancelTimer();
    const q = this.typedLine;
    if (q.length < MIN_QUERY_LENGTH || this.host.alternateScreen()) {
      this.remove();
      return;
    }
    this.timer = setTimeout(() => {
      this.timer = null;
      invoke<HistoryRow[]>("history_search", { query: q, cwd: this.host.cwd?.() ?? null, limit: SEARCH_LIMIT }).then(
        (rows) => {
          if (this.gone || this.typedLine !== q) return;
          const match = rows.find((r) => r.command.startsWith(q) && r.command !== q);
          this.show(match ? match.command.slice(q.length) : "");
        },
        () => {
          if (!this.gone && this.typedLine === q) this.remove();
        },
      );
    }, PAUSE_MS);
  }

  private show(text: string): void {
    this.remove();
    const term = this.term;
    const buffer = term?.buffer.active;
    if (!text || !term || !buffer || buffer.type !== "normal" || this.host.alternateScreen()) return;
    const marker = term.registerMarker(0);
    const decoration = term.registerDecoration({ marker, x: buffer.cursorX, width: Math.max(1, text.length) });
    if (!decoration) {
      marker.dispose();
      return;
    }
    decoration.onRender((el) => {
      el.classList.add("terminal-ghost-text");
      el.textContent = text;
      el.style.fontFamily = term.options.fontFamily ?? "";
      el.style.fontSize = `${term.options.fontSize ?? 14}px`;
    });
    this.marker = marker;
    this.decoration = decoration;
    this.placedX = buffer.cursorX;
    this.suggestion = text;
  }

  // Clearing the screen drops the suggestion's row with it, and a redraw
  // may put the line elsewhere.
  private placedAtCursor(): boolean {
    const buffer = this.term?.buffer.active;
    const marker = this.marker;
    return !!buffer && !!marker && !marker.isDisposed && marker.line === buffer.baseY + buffer.cursorY && this.placedX === buffer.cursorX;
  }

  private remove(): void {
    this.decoration?.dispose();
    this.marker?.dispose();
    this.decoration = null;
    this.marker = null;
    this.suggestion = "";
  }
}
