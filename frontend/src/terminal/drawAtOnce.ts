import type { IDisposable, Terminal } from "@xterm/xterm";

// The widget draws what its output changed on the next animation frame,
// which here comes up to a whole frame later (about 10 ms at the median,
// measured against a page that draws in the key's own task). When nothing
// was drawn during the last frame, parsed output is drawn in the task that
// parsed it, so an echoed key shows as soon as the page has it. Output that
// is still being parsed, a stream, keeps drawing on animation frames.
export const FRAME_MS = 16;

type Debouncer = {
  _animationFrame?: number;
  _renderCallback?: (start: number, end: number) => void;
  _innerRefresh?: () => void;
};
type Internals = {
  _core?: {
    _renderService?: { _renderDebouncer?: Debouncer };
    _writeBuffer?: { _pendingData?: number; handleUserInput?: () => void };
  };
};

/**
 * Has the widget parse its next write in the task that writes it, as it does
 * with the first output after a key, instead of a task later. Given a pane's
 * first output, the prompt, it is drawn in the frame the pane opens in, not
 * in the frame after. False where the widget's inner parts differ.
 */
export function parseNextWriteAtOnce(term: Terminal): boolean {
  const writes = (term as unknown as Internals)._core?._writeBuffer;
  if (typeof writes?.handleUserInput !== "function") return false;
  writes.handleUserInput();
  return true;
}

/** Draws parsed output at once when the widget is idle; null where the widget's inner parts differ. */
export function drawParsedOutputAtOnce(term: Terminal, now: () => number = () => performance.now()): IDisposable | null {
  const core = (term as unknown as Internals)._core;
  const debouncer = core?._renderService?._renderDebouncer;
  const writes = core?._writeBuffer;
  const render = debouncer?._renderCallback;
  if (!debouncer || !writes || typeof render !== "function" || typeof debouncer._innerRefresh !== "function") return null;
  if (typeof writes._pendingData !== "number") return null;
  let drawnAt = -Infinity;
  debouncer._renderCallback = (start, end) => {
    drawnAt = now();
    render(start, end);
  };
  const parsed = term.onWriteParsed(() => {
    const frame = debouncer._animationFrame;
    if (frame === undefined || writes._pendingData !== 0 || now() - drawnAt < FRAME_MS) return;
    window.cancelAnimationFrame(frame);
    // This runs inside the widget's parsing: a failed draw must not stop it.
    try {
      debouncer._innerRefresh!();
    } catch (e) {
      console.error("drawing parsed output failed", e);
    }
  });
  return {
    dispose() {
      parsed.dispose();
      debouncer._renderCallback = render;
    },
  };
}
