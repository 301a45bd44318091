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
const PASTED = /^\x1b\[200~([\s\S]*)\x1b\[201~$/;

// Cursor keys the line editors share, as the widget sends them in either cursor mode.
const MOVES: Record<string, "left" | "right" | "home" | "end" | "delete"> = {
  "\x1b[D": "left",
  "\x1bOD": "left",
  "\x02": "left",
  "\x1b[C": "right",
  "\x1bOC": "right",
  "\x06": "right",
  "\x1b[H": "home",
  "\x1bOH": "home",
  "\x01": "home",
  "\x1b[F": "end",
  "\x1bOF": "end",
  "\x05": "end",
  "\x1b[3~": "delete",
};

export class GhostCompletion {
  typedLine = "";
  suggestion = "";
  /** Characters of the typed line right of the cursor: a suggestion lives only at the end. */
  private back = 0;
  /** False once a key the pane cannot follow (recall, Tab, word moves) changed the line. */
  private known = true;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private marker: IMarker | null = null;
  private decoration: IDecoration | null = null;
  private gone = false;

  constructor(private readonly host: GhostHost) {}

  /** The line update, for each data event of the widget before it is sent. */
  onData(data: string): void {
    if (data === "\r" || data === "\n" || data === "\x03") {
      this.reset();
      return;
    }
    if (data === "\x15") {
      // Kills the text left of the cursor.
      this.typedLine = this.typedLine.slice(this.typedLine.length - this.back);
      this.settle();
      return;
    }
    const at = this.typedLine.length - this.back;
    if (data === "\x7f" || data === "\b") {
      if (at > 0) this.typedLine = this.typedLine.slice(0, at - 1) + this.typedLine.slice(at);
      this.settle();
      return;
    }
    const text = PASTED.exec(data)?.[1] ?? data;
    if (PRINTABLE.test(text)) {
      this.typedLine = this.typedLine.slice(0, at) + text + this.typedLine.slice(at);
      this.settle();
      return;
    }
    const move = MOVES[data];
    if (move === "left") this.back = Math.min(this.typedLine.length, this.back + 1);
    else if (move === "right") this.back = Math.max(0, this.back - 1);
    else if (move === "home") this.back = this.typedLine.length;
    else if (move === "end") this.back = 0;
    else if (move === "delete") {
      if (this.back > 0) {
        this.typedLine = this.typedLine.slice(0, at) + this.typedLine.slice(at + 1);
        this.back--;
      }
    } else this.known = false;
    this.settle();
  }

  /** Starts afresh: a new prompt, an abandoned line, another screen. */
  reset(): void {
    this.typedLine = "";
    this.back = 0;
    this.known = true;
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
    if (!this.suggestion || this.back !== 0 || this.host.alternateScreen()) return false;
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

  // At the end of the line a pause asks again; anywhere else no suggestion stands.
  private settle(): void {
    if (this.back === 0) {
      this.schedule();
      return;
    }
    this.cancelTimer();
    this.remove();
  }

  private schedule(): void {
    this.cancelTimer();
    const q = this.typedLine;
    if (q.length < MIN_QUERY_LENGTH || !this.known || this.host.alternateScreen()) {
      this.remove();
      return;
    }
    this.timer = setTimeout(() => {
      this.timer = null;
      invoke<HistoryRow[]>("history_search", { query: q, cwd: null, limit: SEARCH_LIMIT }).then(
        (rows) => {
          if (this.gone || this.typedLine !== q || this.back !== 0) return;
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
