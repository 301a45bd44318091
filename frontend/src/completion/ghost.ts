import type { IDecoration, IMarker, Terminal } from "@xterm/xterm";
import { invoke } from "../shell";

// Follows the line the user types into a pane and draws the rest of the best
// history match after the cursor.

export const MIN_QUERY_LENGTH = 2;
export const PAUSE_MS = 80;
export const SEARCH_LIMIT = 5;

export type GhostHost = {
  terminal: () => Terminal | undefined;
  alternateScreen: () => boolean;
  /** Types into the pane's own session only (never broadcast). */
  send: (text: string) => void;
};

type HistoryRow = { command: string };

const PRINTABLE = /^[\x20-\x7e]+$/;

export class GhostCompletion {
  typedLine = "";
  lastSubmitted = "";
  suggestion = "";
  private timer: ReturnType<typeof setTimeout> | null = null;
  private marker: IMarker | null = null;
  private decoration: IDecoration | null = null;
  private gone = false;

  constructor(private readonly host: GhostHost) {}

  /** The line update, for each data event of the widget before it is sent. */
  onData(data: string): void {
    if (data === "\r" || data === "\n") {
      const line = this.typedLine.trim();
      if (line && !this.host.alternateScreen()) this.lastSubmitted = line;
      this.typedLine = "";
      this.cancelTimer();
      this.remove();
      return;
    }
    if (data === "\x7f" || data === "\b") {
      this.typedLine = this.typedLine.slice(0, -1);
      this.schedule();
      return;
    }
    if (!data.startsWith("\x1b") && PRINTABLE.test(data)) {
      this.typedLine += data;
      this.schedule();
    }
  }

  /** The last submitted line, handed to one command only. */
  takeSubmitted(): string {
    const line = this.lastSubmitted;
    this.lastSubmitted = "";
    return line;
  }

  /** Escape drops the suggestion; ArrowRight takes it (true: the key is used up). */
  onKeyDown(event: KeyboardEvent): boolean {
    if (event.key === "Escape") {
      this.remove();
      return false;
    }
    if (event.key !== "ArrowRight" || event.ctrlKey || event.altKey || event.metaKey || event.shiftKey) return false;
    if (!this.suggestion || this.host.alternateScreen()) return false;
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
      invoke<HistoryRow[]>("history_search", { query: q, cwd: null, limit: SEARCH_LIMIT }).then(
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
    const term = this.host.terminal();
    if (!text || !term || this.host.alternateScreen()) return;
    const marker = term.registerMarker(0);
    const decoration = term.registerDecoration({ marker, x: term.buffer.active.cursorX, width: Math.max(1, text.length) });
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
    this.suggestion = text;
  }

  private remove(): void {
    this.decoration?.dispose();
    this.marker?.dispose();
    this.decoration = null;
    this.marker = null;
    this.suggestion = "";
  }
}
