import type { IDisposable, Terminal } from "@xterm/xterm";

// Under a flood the widget draws every animation frame, and each frame
// rebuilds every row of the screen as elements that the engine then styles,
// lays out and paints: with a colour change every few characters a row is a
// dozen elements, and drawing took more of the page's time than parsing.
// Nobody reads a screen that scrolls by at that pace, so during a flood (the
// widget still holds unparsed output, or a screenful of lines scrolled in
// since the last frame) a frame comes at most every FLOOD_FRAME_MS. The rows
// a skipped frame would have drawn are kept for the next one, which is asked
// for at once: the last output of a flood shows at most that much later.
export const FLOOD_FRAME_MS = 50;

type Debouncer = {
  _animationFrame?: number;
  _innerRefresh?: () => void;
};
type Internals = {
  _core?: {
    _renderService?: { _renderDebouncer?: Debouncer };
    _writeBuffer?: { _pendingData?: number };
  };
};

/** Draws at most one frame every FLOOD_FRAME_MS during a flood; null where the widget's inner parts differ. */
export function drawFloodsAtScreenPace(
  term: Terminal,
  now: () => number = () => performance.now(),
  frame: (draw: () => void) => number = (draw) => window.requestAnimationFrame(draw),
): IDisposable | null {
  const core = (term as unknown as Internals)._core;
  const debouncer = core?._renderService?._renderDebouncer;
  const writes = core?._writeBuffer;
  const refresh = debouncer?._innerRefresh;
  if (!debouncer || !writes || typeof refresh !== "function" || typeof writes._pendingData !== "number") return null;
  let drawnAt = -Infinity;
  let disposed = false;
  let fed = 0;
  const lineFeeds = term.onLineFeed(() => fed++);
  const flooding = () => (writes._pendingData ?? 0) > 0 || fed >= term.rows;
  debouncer._innerRefresh = function (this: Debouncer) {
    const t = now();
    if (!disposed && t - drawnAt < FLOOD_FRAME_MS && flooding()) {
      // The widget's own frame is spent: ask for another one, rows kept.
      debouncer._animationFrame = frame(() => debouncer._innerRefresh!());
      return;
    }
    drawnAt = t;
    fed = 0;
    refresh.call(debouncer);
  };
  return {
    dispose() {
      disposed = true;
      lineFeeds.dispose();
      debouncer._innerRefresh = refresh;
    },
  };
}
