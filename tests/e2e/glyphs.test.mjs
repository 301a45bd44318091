// Wide and private-use characters as the screen shows them: an emoji takes
// the two cells programs count for it and draws inside them; a Powerline
// arrow is drawn from a font that has it, not as a missing-glyph box.
import assert from "node:assert/strict";
import { test } from "node:test";
import { App, waitFor } from "./lib/driver.mjs";
import { ENTER, inspect, sessions, shot, typeInto } from "./lib/page.mjs";
import { captureScreen } from "./lib/screen.mjs";

// On `row` (0-based): an emoji at column 2, a Powerline arrow at column 9 and
// a private-use code point no font here has at column 15; the cursor ends
// three rows below, so that the prompt stays clear of them.
const print = (row) =>
  `clear; printf '\\033[${row + 1};3H\\U0001F600\\033[${row + 1};10H\\uE0B0\\033[${row + 1};16H\\U000F0000\\033[${row + 4};1H'`;

// Ink of one cell as a grid of booleans: a pixel away from the pane's background.
function cellInk(screen, cell, background) {
  const ink = [];
  for (let y = Math.ceil(cell.y); y < Math.floor(cell.y + cell.height); y++) {
    const row = [];
    for (let x = Math.ceil(cell.x); x < Math.floor(cell.x + cell.width); x++) {
      const p = screen.pixel(x, y);
      row.push(p.some((v, i) => Math.abs(v - background[i]) > 48));
    }
    ink.push(row);
  }
  return ink;
}
const inked = (ink) => ink.flat().filter(Boolean).length;

// The row `print` puts there, checked in the widget's buffer and on the screen.
async function checkRow(app, pane, row, shotName) {
  await typeInto(app, pane, print(row) + ENTER);
  // Where the widget put them: the emoji two cells wide, the arrow one.
  const cells = await waitFor(
    () =>
      inspect(
        app,
        `const t = i.paneTerminal(args[0]); const b = t.buffer.active;
         if (b.cursorY !== args[1] + 3) return null;
         const line = b.getLine(b.viewportY + args[1]);
         const at = (x) => { const c = line.getCell(x); return [c.getChars(), c.getWidth()]; };
         return [at(2), at(3), at(4), at(9), at(15)];`,
        [pane, row],
      ),
    { what: "the printed characters in the widget's buffer" },
  );
  assert.deepEqual(cells, [["\u{1F600}", 2], ["", 0], ["", 1], ["\uE0B0", 1], ["\u{F0000}", 1]]);

  const win = await app.windowRect();
  const grid = await inspect(
    app,
    `const t = i.paneTerminal(args[0]); const r = t.element.querySelector('.xterm-screen').getBoundingClientRect();
     return { x: r.x, y: r.y, width: r.width / t.cols, height: r.height / t.rows };`,
    [pane],
  );
  // A cell of the screen, 0-based, in screen pixels.
  const cell = (col, row, span = 1) => ({
    x: win.x + grid.x + col * grid.width,
    y: win.y + grid.y + row * grid.height,
    width: span * grid.width,
    height: grid.height,
  });
  const blank = cell(30, row);
  // The frame with the printed row on it.
  let background;
  const screen = await waitFor(
    () => {
      const s = captureScreen();
      background = s.pixel(Math.round(blank.x + blank.width / 2), Math.round(blank.y + blank.height / 2));
      return inked(cellInk(s, cell(2, row, 2), background)) > 0 && inked(cellInk(s, cell(9, row), background)) > 0 ? s : null;
    },
    { timeout: 10000, interval: 200, what: "the emoji and the arrow on the screen" },
  );
  shot(shotName);

  const emoji = inked(cellInk(screen, cell(2, row, 2), background));
  assert.ok(emoji > grid.width * grid.height * 0.3, `the emoji barely drawn: ${emoji} pixels`);
  assert.equal(inked(cellInk(screen, cell(1, row), background)), 0, "ink in the cell before the emoji");
  assert.equal(inked(cellInk(screen, cell(4, row), background)), 0, "ink in the cell after the emoji");

  // The arrow fills its cell's left edge from top to bottom and narrows to
  // a point at the right; a missing-glyph box is an outline whatever it stands for.
  const arrow = cellInk(screen, cell(9, row), background);
  const box = cellInk(screen, cell(15, row), background);
  assert.notDeepEqual(arrow, box, "the arrow is drawn like a code point no font has");
  const mid = arrow[Math.floor(arrow.length / 2)];
  const filled = mid.filter(Boolean).length;
  assert.ok(filled > mid.length * 0.6, `the arrow's middle row is ${filled} of ${mid.length} pixels`);
  const top = arrow.slice(0, Math.floor(arrow.length / 4)).map((row) => row.slice(Math.ceil(row.length / 2)));
  assert.ok(inked(top) < inked(arrow) / 20, "the arrow's top right corner is inked");
}

test("an emoji takes two cells and draws within them; a Powerline arrow is a glyph, not a box; with either renderer", async () => {
  const app = await App.launch({ env: { SHELL: "/bin/bash" } });
  try {
    await waitFor(async () => (await sessions(app)).length === 1, { what: "the first shell" });
    const pane = await inspect(app, "return i.layout.getState().tabs[0].activePaneId;");
    // The widget's own renderer, as under this software rasteriser.
    await checkRow(app, pane, 2, "glyphs-dom");
    // The GPU renderer, as on a real GPU.
    const loaded = await inspect(
      app,
      `const t = i.paneTerminal(args[0]);
       return i.loadWebglAddon().then((Addon) => { t.loadAddon(new Addon(true)); return !!t.element.querySelector("canvas"); }, (e) => String(e));`,
      [pane],
    );
    assert.equal(loaded, true, "the GPU renderer did not load");
    await checkRow(app, pane, 8, "glyphs-webgl");
  } finally {
    await app.close();
  }
});
