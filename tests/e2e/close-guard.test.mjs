// A running program is never ended without asking, in the real window with
// real keys and pointer: closing its pane, its tab or the window, or opening a
// template over the tabs, asks in one dialog that names the program, with
// Cancel focused; a pane whose shell runs nothing closes at once.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { App, BUILD_DIR, descendantsOf, processGone, waitFor } from "./lib/driver.mjs";
import { activateWindow, pressKey, typeKeys, windowOrigin, xdotool } from "./lib/devices.mjs";
import { activePaneId, focusedPane, layout, sessions, typedReachesShell } from "./lib/page.mjs";

let app;
before(async () => {
  app = await App.launch({ env: { SHELL: "/bin/bash" } });
  await waitFor(async () => (await sessions(app)).length === 1, { what: "the first shell" });
  await activateWindow(app);
});
after(async () => {
  await app?.close();
});

const comm = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return null;
  }
};
const sleeps = () => descendantsOf(app.appPid).filter((pid) => comm(pid) === "sleep" && !processGone(pid));
const paneCount = async () => (await layout(app)).tabs.flatMap((t) => JSON.stringify(t.rootPane).match(/"kind":"leaf"/g)).length;
const dialog = () =>
  app.execute(`const d = document.querySelector('[role="dialog"]');
    return d ? { text: d.textContent, focused: document.activeElement?.textContent ?? null } : null;`);

// A real press of the pointer on the centre of the first element that `css` finds.
async function pressOn(css, what) {
  const r = await waitFor(
    () =>
      app.execute(
        `const e = document.querySelector(arguments[0]); if (!e) return null;
         const r = e.getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 };`,
        [css],
      ),
    { what },
  );
  const origin = windowOrigin();
  // One call, so the press follows the move; --sync would wait for a move that a pointer already there never makes.
  xdotool("mousemove", String(Math.round(origin.x + r.x)), String(Math.round(origin.y + r.y)), "click", "1");
}

// The active pane, ready for keys, with `sleep 500` running in it.
async function startSleep(what) {
  const pane = await waitFor(async () => {
    const id = await activePaneId(app);
    return (await sessions(app)).some((s) => s.paneId === id) ? id : null;
  }, { what: `${what}: its shell` });
  await waitFor(async () => (await focusedPane(app)) === pane, { what: `${what}: the keyboard` });
  await typedReachesShell(app, pane, what.replace(/\W/g, ""));
  const before = sleeps();
  typeKeys("sleep 500\n");
  const pid = await waitFor(() => sleeps().find((p) => !before.includes(p)), { what: `${what}: sleep started` });
  return { pane, pid };
}

async function askedAboutSleep(what) {
  const shown = await waitFor(dialog, { what: `${what}: the dialog` });
  assert.match(shown.text, /sleep/, `${what}: the dialog names the program`);
  assert.equal(shown.focused, "Cancel", `${what}: Cancel holds the focus`);
}

// The window manager's close, as its close button asks for it.
const requestClose = () => execFileSync(join(BUILD_DIR, "tests", "e2e-close-request"), [String(windowOrigin().id)]);

const dialogGone = (what) => waitFor(async () => (await dialog()) === null, { what: `${what}: the dialog closed` });

test("a pane whose shell runs nothing closes at once", async () => {
  await pressOn('button[aria-label="Split right"]', "the split button");
  await waitFor(async () => (await paneCount()) === 2, { what: "the split" });
  await waitFor(async () => (await sessions(app)).length === 2, { what: "the split's shell" });
  await pressOn('.pane-shell[data-active] button[aria-label="Close pane"]', "the close button");
  await waitFor(async () => (await paneCount()) === 1, { what: "the pane closed without a question" });
  assert.equal(await dialog(), null);
});

test("closing a pane running sleep asks; Escape and Cancel keep it, the confirmation ends it", async () => {
  await pressOn('button[aria-label="Split right"]', "the split button");
  await waitFor(async () => (await paneCount()) === 2, { what: "the split" });
  const { pane, pid } = await startSleep("the split pane");
  const closeIt = `.pane-shell[data-pane-id="${pane}"] button[aria-label="Close pane"]`;

  await pressOn(closeIt, "the pane's close button");
  await askedAboutSleep("Escape");
  pressKey("Escape");
  await dialogGone("Escape");
  await pressOn(closeIt, "the pane's close button");
  await askedAboutSleep("Cancel");
  await pressOn('[role="dialog"] button.button-secondary', "Cancel");
  await dialogGone("Cancel");
  assert.equal(await paneCount(), 2, "the pane stays");
  assert.ok(!processGone(pid), "sleep still runs");

  await pressOn(closeIt, "the pane's close button");
  await askedAboutSleep("the confirmation");
  await pressOn('[role="dialog"] button.button-danger', "End programs");
  await waitFor(async () => (await paneCount()) === 1, { what: "the pane closed after the confirmation" });
  await waitFor(() => processGone(pid), { what: "sleep ended with its pane" });
});

test("closing a tab, opening a template or closing the window with sleep running asks first", async () => {
  await pressOn('button[aria-label="New tab"]', "the new tab button");
  const { pid } = await startSleep("the new tab");
  const tabs = (await layout(app)).tabs.map((t) => t.id);

  await pressOn('.tab[aria-selected="true"] .tab-close', "the tab's close button");
  await askedAboutSleep("the tab");
  pressKey("Escape");
  await dialogGone("the tab");

  pressKey("ctrl+shift+p");
  await waitFor(() => app.execute("return !!document.querySelector('.command-palette')"), { what: "the palette" });
  typeKeys("Open Frontend workspace");
  pressKey("Return");
  await askedAboutSleep("the template");
  pressKey("Escape");
  await dialogGone("the template");

  await pressOn("button.window-close", "the window's close button");
  await askedAboutSleep("the window");
  pressKey("Return"); // Cancel is the default
  await dialogGone("the window");

  assert.deepEqual((await layout(app)).tabs.map((t) => t.id), tabs, "every tab stays");
  assert.ok(!processGone(pid), "sleep still runs");
});

test("the window manager's close asks while sleep runs, and ends it once confirmed", async () => {
  const [pid] = sleeps();
  assert.ok(pid, "sleep from the test before still runs");
  requestClose();
  await askedAboutSleep("the close request");
  pressKey("Escape");
  await dialogGone("the close request");
  assert.ok(!processGone(app.appPid), "the app stays");

  requestClose();
  await askedAboutSleep("the second close request");
  await pressOn('[role="dialog"] button.button-danger', "End programs");
  await waitFor(() => processGone(app.appPid), { what: "the app ending after the confirmation" });
  await waitFor(() => processGone(pid), { what: "sleep ended with the window" });
});

test("the window manager's close with only shells running closes at once", async () => {
  const fresh = await App.launch({ env: { SHELL: "/bin/bash" } });
  try {
    await waitFor(async () => (await sessions(fresh)).length === 1, { what: "the shell of the fresh app" });
    await waitFor(() => fresh.execute("return document.querySelector('.terminal-box') !== null"), { what: "its pane drawn" });
    requestClose();
    await waitFor(() => processGone(fresh.appPid), { what: "the fresh app ending without a question" });
  } finally {
    await fresh.close();
  }
});
