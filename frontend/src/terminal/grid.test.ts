import { describe, expect, it } from "vitest";
import { estimateGrid, gridFor, SCROLL_BAR_WIDTH } from "./grid";

describe("the grid a box will hold", () => {
  const font = { fontSize: 14, fontFamily: "monospace", lineHeight: 1, scrollback: 1000 };
  const char = { width: 8.4, height: 16.4 };

  it.each([
    // width, height, font changes, dpr, grid
    ["cells of 8.4 × 17 beside the scroll bar", 1234, 700, {}, 1, { cols: Math.floor((1234 - SCROLL_BAR_WIDTH) / 8.4), rows: 41 }],
    ["no scrollback, no scroll bar", 1234, 700, { scrollback: 0 }, 1, { cols: 146, rows: 41 }],
    ["line height floors the device pixels", 1234, 700, { lineHeight: 1.4 }, 1, { cols: 145, rows: 30 }],
    ["letter spacing widens a cell", 1234, 700, { letterSpacing: 2 }, 1, { cols: 117, rows: 41 }],
    ["at twice the pixels the height rounds up on the device", 1234, 700, {}, 2, { cols: 145, rows: 42 }],
    ["a sliver of a box still holds the least grid", 10, 5, {}, 1, { cols: 2, rows: 1 }],
  ])("%s", (_name, width, height, change, dpr, grid) => {
    expect(gridFor(width, height, char, { ...font, ...change }, dpr)).toEqual(grid);
  });

  it("tells nothing for a box without size or a font without measure", () => {
    expect(gridFor(0, 700, char, font, 1)).toBeNull();
    expect(gridFor(1234, Number.NaN, char, font, 1)).toBeNull();
    expect(gridFor(1234, 700, { width: 0, height: 16 }, font, 1)).toBeNull();
    // No canvas to measure with (as here, outside a browser): the widget's own fit decides.
    expect(estimateGrid(document.createElement("div"), font)).toBeNull();
  });
});
