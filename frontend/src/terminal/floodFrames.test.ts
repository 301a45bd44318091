import { Terminal } from "@xterm/xterm";
import { afterEach, describe, expect, it } from "vitest";
import { drawFloodsAtScreenPace, FLOOD_FRAME_MS } from "./floodFrames";

// The widget's frame scheduler as far as the hook sees it: rows asked for
// since the last frame, drawn all at once by a frame.
function widget() {
  const drawn: number[] = [];
  const debouncer = {
    _animationFrame: undefined as number | undefined,
    rows: 0,
    _innerRefresh() {
      this._animationFrame = undefined;
      drawn.push(this.rows);
      this.rows = 0;
    },
  };
  const writes = { _pendingData: 0 };
  let lineFeed: (() => void) | null = null;
  const term = {
    rows: 5,
    _core: { _renderService: { _renderDebouncer: debouncer }, _writeBuffer: writes },
    onLineFeed: (listener: () => void) => {
      lineFeed = listener;
      return { dispose: () => (lineFeed = null) };
    },
  } as unknown as Terminal;
  const feed = (lines: number) => {
    for (let k = 0; k < lines; k++) lineFeed?.();
  };
  let clock = 0;
  const frames: (() => void)[] = [];
  const hook = drawFloodsAtScreenPace(
    term,
    () => clock,
    (draw) => frames.push(draw),
  )!;
  // The widget asks for rows and a frame; the frame comes `ms` later.
  const frameAfter = (ms: number, rows = 1) => {
    debouncer.rows += rows;
    clock += ms;
    const pending = frames.splice(0);
    if (pending.length) for (const f of pending) f();
    else debouncer._innerRefresh();
  };
  return { debouncer, writes, drawn, hook, frameAfter, feed };
}

let real: Terminal | undefined;
afterEach(() => real?.dispose());

describe("frames during a flood", () => {
  it("skips frames closer than the flood pace while output waits, keeping their rows for the next one", () => {
    const w = widget();
    w.writes._pendingData = 1 << 20;
    w.frameAfter(16);
    expect(w.drawn).toEqual([1]);
    // Two frames inside the pace: nothing drawn, a frame asked for again.
    w.frameAfter(16);
    expect(w.drawn).toEqual([1]);
    expect(w.debouncer._animationFrame).toBeDefined();
    w.frameAfter(16);
    expect(w.drawn).toEqual([1]);
    // Past the pace the next frame draws every row the skipped ones held.
    w.frameAfter(FLOOD_FRAME_MS - 32 + 1);
    expect(w.drawn).toEqual([1, 3]);
  });

  it("draws the next frame once the widget has parsed all it holds", () => {
    const w = widget();
    w.writes._pendingData = 4096;
    w.frameAfter(16);
    w.frameAfter(16);
    expect(w.drawn).toEqual([1]);
    w.writes._pendingData = 0;
    w.frameAfter(1);
    expect(w.drawn).toEqual([1, 2]);
    // At rest every frame draws.
    w.frameAfter(16);
    w.frameAfter(16);
    expect(w.drawn).toEqual([1, 2, 1, 1]);
  });

  it.each([
    { lines: 4, drawn: [1, 1] },
    { lines: 5, drawn: [1] },
  ])("with nothing left to parse, $lines lines scrolled in since the last frame of a 5-row screen draw $drawn", ({ lines, drawn }) => {
    const w = widget();
    w.frameAfter(16);
    w.feed(lines);
    w.frameAfter(16);
    expect(w.drawn).toEqual(drawn);
    // A skipped frame is followed by one that draws once the pace allows.
    w.frameAfter(FLOOD_FRAME_MS);
    expect(w.drawn.reduce((n, r) => n + r, 0)).toBe(3);
  });

  it("gives the widget its own frames back when disposed", () => {
    const w = widget();
    w.writes._pendingData = 1;
    w.frameAfter(16);
    w.hook.dispose();
    w.frameAfter(1);
    expect(w.drawn).toEqual([1, 1]);
  });

  it("finds its parts in the real widget", () => {
    const box = document.createElement("div");
    document.body.appendChild(box);
    real = new Terminal({ rows: 5, cols: 40 });
    real.open(box);
    const hook = drawFloodsAtScreenPace(real);
    expect(hook).not.toBeNull();
    hook!.dispose();
  });
});
