// A shell that ends in the real window, with real keys and pointer (xdotool
// through XTEST): the pane says so with its exit status and offers Restart and
// Close, keys typed there are never lost silently, and a tab stays selected.
// Tooltips come from the page only, and never over an open menu.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { App, waitFor } from "./lib/driver.mjs";
import { activateWindow, pressKey, typeKeys, windowOrigin, xdotool } from "./lib/devices.mjs";
import { activePaneId, click, focusedPane, inspect, layout, sessions, shot, typedReachesShell } from "./lib/page.mjs";

const TABS = 19;
let app;
before(async () => {
  app = await App.launch({ env: { SHELL: "/bin/bash" } });
  await waitFor(async () => (await sessions(app)).length === 1, { what: "the first shell" });
  for (let n = 2; n <= TABS; n++) {
    await click(app, 'button[aria-label="New tab"]');
    await waitFor(async () => (await sessions(app)).length === n, { what: `the shell of tab ${n}` });
  }
  await activateWindow(app);
});
after(async () => {
  await app?.close();
});

const notice = (paneId) =>
  app.execute(
    `const n = document.querySelector('.terminal-box[data-pane-id="' + arguments[0] + '"]')?.parentElement.querySelector('.pane-ended');
     return n ? { text: n.textContent, refused: !!n.querySelector('[data-refused]') } : null;`,
    [paneId],
  );

// The selected tab as drawn, and the store's active tab, which must agree.
async function selectedTab() {
  // Drawn: marked, and in view in the strip, clear of the pinned "+".
  const drawn = await app.execute(`const strip = document.querySelector('.tab-strip').getBoundingClientRect();
    const plus = document.querySelector('.tab-new').getBoundingClientRect();
    return [...document.querySelectorAll('.tab[aria-selected="true"]')].filter((t) => {
      const r = t.getBoundingClientRect();
      return r.left >= strip.left - 1 && r.right <= Math.min(strip.right, plus.left) + 1;
    }).length;`);
  const { tabs, activeTabId } = await layout(app);
  return { drawn, known: tabs.some((t) => t.id === activeTabId), count: tabs.length };
}

// Moves the real pointer to the centre of an element of the page.
async function pointAt(css) {
  const r = await app.execute(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 };`,
    [css],
  );
  const origin = windowOrigin();
  xdotool("mousemove", "--sync", String(Math.round(origin.x + r.x)), String(Math.round(origin.y + r.y)));
}

async function endShell(paneId, status) {
  await waitFor(async () => (await focusedPane(app)) === paneId, { what: "the pane holding the keyboard" });
  typeKeys(`exit ${status}\n`);
  return waitFor(
    async () => {
      const shown = await notice(paneId);
      return shown?.text.includes(`exit code: ${status}`) ? shown : null;
    },
    { what: `the notice of exit ${status}` },
  );
}

test("exit 3 shows the status; other keys are refused visibly, Enter restarts a working shell", async () => {
  const pane = await activePaneId(app);
  const before = (await sessions(app)).find((s) => s.paneId === pane).id;
  const shown = await endShell(pane, 3);
  assert.match(shown.text, /Restart/);
  assert.deepEqual(await selectedTab(), { drawn: 1, known: true, count: TABS });
  shot("pane-end-notice");

  typeKeys("x");
  await waitFor(async () => (await notice(pane))?.refused, { what: "the refused key shown on the notice" });

  pressKey("Return");
  await waitFor(async () => (await notice(pane)) === null, { what: "the notice gone after Enter" });
  await waitFor(async () => (await sessions(app)).some((s) => s.paneId === pane && s.id !== before), { what: "a new session in the pane" });
  await typedReachesShell(app, pane, "again");
});

test("Restart by pointer gives a working shell, and Close closes the pane with a tab still selected", async () => {
  const pane = await activePaneId(app);
  await endShell(pane, 4);
  await pointAt(`.terminal-box[data-pane-id="${pane}"] ~ .pane-ended button:nth-of-type(1)`);
  xdotool("click", "1");
  await waitFor(async () => (await notice(pane)) === null, { what: "the notice gone after Restart" });
  await typedReachesShell(app, pane, "restarted");

  await endShell(pane, 5);
  await pointAt(`.terminal-box[data-pane-id="${pane}"] ~ .pane-ended button:nth-of-type(2)`);
  xdotool("click", "1");
  await waitFor(async () => (await selectedTab()).count === TABS - 1, { what: "the ended pane's tab closed" });
  assert.deepEqual(await selectedTab(), { drawn: 1, known: true, count: TABS - 1 });
  // The next tab's shell takes the keyboard.
  const next = await activePaneId(app);
  await waitFor(async () => (await focusedPane(app)) === next, { what: "the selected tab's pane focused" });
  await typedReachesShell(app, next, "next");
});

// Windows the X server shows: a tooltip of the toolkit would be one more.
const shownWindows = () => xdotool("search", "--onlyvisible", "--name", "").trim().split("\n").filter(Boolean).length;
const tooltip = () => app.execute(`const t = document.querySelector('[role="tooltip"]'); return t ? t.textContent : null;`);

test("a pane's tooltip is the page's, has its text, and goes when its menu opens; a right-clicked tab shows none", async () => {
  await click(app, 'button[aria-label="Split right"]');
  await waitFor(async () => (await app.execute(`return document.querySelectorAll('.pane-header').length`)) === 2, { what: "two pane headers" });
  xdotool("mousemove", "--sync", "5", "5");
  const windows = shownWindows();
  const actions = `.pane-shell:first-of-type .pane-header button[aria-label="Pane actions"]`;
  await pointAt(actions);
  assert.equal(await waitFor(tooltip, { what: "the Pane actions tooltip" }), "Pane actions");
  assert.equal(shownWindows(), windows, "no window of the toolkit's own for the tooltip");
  shot("pane-end-tooltip");

  xdotool("click", "1");
  await waitFor(() => app.execute(`return !!document.querySelector('[role="menu"]')`), { what: "the pane menu open" });
  assert.equal(await tooltip(), null, "no tooltip over the open menu");
  shot("pane-end-menu");
  pressKey("Escape");
  await waitFor(() => app.execute(`return !document.querySelector('[role="menu"]')`), { what: "the pane menu closed" });

  await pointAt('.tab:has(+ .tab[aria-selected="true"])');
  xdotool("click", "3");
  // Long enough for any tooltip to have shown (ours waits half a second).
  await waitFor(async () => (await tooltip()) === "bash", { what: "the tab's own tooltip after the right click", timeout: 5000 }).then(
    () => assert.fail("a tooltip came back under the pressed pointer"),
    () => {},
  );
  shot("pane-end-right-click");
  assert.equal(shownWindows(), windows, "no toolkit window over the terminal");
  pressKey("Escape");
});
