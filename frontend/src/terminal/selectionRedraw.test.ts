import { Terminal } from "@xterm/xterm";
import { afterEach, describe, expect, it } from "vitest";
import { drawFloodsAtScreenPace } from "./floodFrames";
import { foldEmptySelectionRedraws } from "./selectionRedraw";

type Range = [number, number] | undefined;
type Renderer = { handleSelectionChanged(start: Range, end: Range, column: boolean): void };
type Internals = { _core: { _renderService: { _renderer: { value: Renderer } } } };

let term: Terminal | undefined;
afterEach(() => term?.dispose());

const parsed = (t: Terminal, data: string) => new Promise<void>((done) => t.write(data, done));
// The widget draws, and asks for its selection redraw, on animation frames.
const frames = async (n = 3) => {
  for (let k = 0; k < n; k++) await new Promise((done) => requestAnimationFrame(() => done(undefined)));
};

// The screen's rows as drawn, against the rows of the buffer they show.
function screenShowsBuffer(t: Terminal, box: HTMLElement): boolean {
  const rows = box.querySelector(".xterm-rows")!;
  const b = t.buffer.active;
  for (let y = 0; y < t.rows; y++) {
    const text = (rows.children[y]?.textContent ?? "").replace(/\u00a0/g, " ").trimEnd();
    if (text !== (b.getLine(b.viewportY + y)?.translateToString(true) ?? "").trimEnd()) return false;
  }
  return true;
}

describe("selection redraws", () => {
  it("with nothing selected wait for the flood's next frame, which draws every scrolled row; a selection is drawn as before", async () => {
    const box = document.createElement("div");
    document.body.appendChild(box);
    term = new Terminal({ rows: 5, cols: 20, scrollback: 50 });
    term.open(box);
    const renderer = (term as unknown as Internals)._core._renderService._renderer.value;
    const seen: [Range, Range][] = [];
    const own = renderer.handleSelectionChanged.bind(renderer);
    renderer.handleSelectionChanged = (start, end, column) => {
      seen.push([start, end]);
      own(start, end, column);
    };
    let clock = 0;
    const flood = drawFloodsAtScreenPace(term, () => clock)!;
    const fold = foldEmptySelectionRedraws(term)!;
    expect(fold).not.toBeNull();
    // The screen full, so that the flood's lines come in at its last row.
    await parsed(term, "warm\r\n".repeat(10));
    await frames();
    seen.length = 0;

    // A flood inside the frame pace: its frames wait, and so do the selection's.
    await parsed(term, Array.from({ length: 20 }, (_, k) => `line ${k}\r\n`).join(""));
    await frames();
    expect(seen).toEqual([]);
    expect(screenShowsBuffer(term, box)).toBe(false);
    clock += 1000;
    await frames();
    expect(screenShowsBuffer(term, box)).toBe(true);
    expect(seen).toEqual([]);

    // A selection is drawn, moves with a scroll, and its end is drawn too.
    term.select(0, 10, 5);
    await frames();
    expect(seen.at(-1)).toEqual([[0, 10], [5, 10]]);
    term.clearSelection();
    await frames();
    expect(seen.at(-1)?.[0]).toBeUndefined();

    // Given back, the widget redraws the absent selection at every scroll.
    fold.dispose();
    flood.dispose();
    const before = seen.length;
    await parsed(term, "undone\r\n".repeat(20));
    await frames();
    expect(seen.length).toBeGreaterThan(before);
    expect(screenShowsBuffer(term, box)).toBe(true);
  });
});
