// The grid a widget will fit into its box, worked out before the widget
// opens: the pane's shell then starts while the widget builds itself, at the
// size it will have. It follows the widget's own measure (the advance of "W"
// and the font's ascent and descent, on a canvas) and its fit add-on's
// arithmetic; should they ever differ, the session is resized once the widget
// has fitted, as after any change of the view.
export type Grid = { cols: number; rows: number };

export type GridFont = {
  fontSize: number;
  fontFamily: string;
  lineHeight: number;
  letterSpacing?: number;
  // No scrollback, no scroll bar: the fit add-on leaves it no room.
  scrollback: number;
};

// The widget's scroll bar, left out of the width by its fit add-on.
export const SCROLL_BAR_WIDTH = 14;
// What the widget takes when it is given no grid, as in a hidden tab.
export const WIDGET_GRID: Grid = { cols: 80, rows: 24 };
const MIN_COLS = 2;
const MIN_ROWS = 1;

export type CharSize = { width: number; height: number };

/** The widget's character measure, or null where the canvas cannot tell it. */
export function measureChar(font: GridFont): CharSize | null {
  try {
    const ctx = new OffscreenCanvas(1, 1).getContext("2d");
    if (!ctx) return null;
    ctx.font = `${font.fontSize}px ${font.fontFamily}`;
    const m = ctx.measureText("W");
    const height = m.fontBoundingBoxAscent + m.fontBoundingBoxDescent;
    return m.width > 0 && height > 0 ? { width: m.width, height } : null;
  } catch {
    return null;
  }
}

/** Columns and rows for a box of `width` × `height` CSS pixels. */
export function gridFor(width: number, height: number, char: CharSize, font: GridFont, dpr: number): Grid | null {
  const cellWidth = (char.width * dpr + Math.round(font.letterSpacing ?? 0)) / dpr;
  const cellHeight = Math.floor(Math.ceil(char.height * dpr) * font.lineHeight) / dpr;
  if (!(cellWidth > 0) || !(cellHeight > 0) || !(width > 0) || !(height > 0)) return null;
  const scrollBar = font.scrollback === 0 ? 0 : SCROLL_BAR_WIDTH;
  return {
    cols: Math.max(MIN_COLS, Math.floor((width - scrollBar) / cellWidth)),
    rows: Math.max(MIN_ROWS, Math.floor(height / cellHeight)),
  };
}

/** The grid `box` will hold, or null while it has no size (a hidden tab). */
export function estimateGrid(box: HTMLElement, font: GridFont): Grid | null {
  const char = measureChar(font);
  if (!char) return null;
  // Read as the fit add-on reads its parent.
  const style = getComputedStyle(box);
  return gridFor(Math.max(0, parseInt(style.width)), parseInt(style.height), char, font, window.devicePixelRatio || 1);
}
