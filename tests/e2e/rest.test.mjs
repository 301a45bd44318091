// The window at rest: the caret of a pane's hidden input stops blinking once
// the desktop's blink timeout has passed, so the window stops drawing, while
// a field the user sees keeps its blinking caret.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { activateWindow, windowOrigin, xdotool } from "./lib/devices.mjs";
import { App, removeQuietly, sleep, waitFor } from "./lib/driver.mjs";
import { sessions } from "./lib/page.mjs";

// A configuration folder whose GTK settings file holds `lines`.
function desktopSettings(lines) {
  const config = mkdtempSync(join(tmpdir(), "ulvaro-gtk-"));
  mkdirSync(join(config, "gtk-3.0"));
  writeFileSync(join(config, "gtk-3.0", "settings.ini"), ["[Settings]", ...lines, ""].join("\n"));
  return config;
}

// The window's display-link thread wakes once a frame while the page draws.
function frameWakeups(pid) {
  for (const tid of readdirSync(`/proc/${pid}/task`)) {
    const task = `/proc/${pid}/task/${tid}`;
    if (readFileSync(`${task}/comm`, "utf8").trim() !== "VBlankMonitor") continue;
    return Number(/^voluntary_ctxt_switches:\s+(\d+)/m.exec(readFileSync(`${task}/status`, "utf8"))[1]);
  }
  throw new Error("the window's process has no display-link thread");
}

async function framesWithin(pid, ms) {
  const before = frameWakeups(pid);
  await sleep(ms);
  return frameWakeups(pid) - before;
}

// A second of at most a couple of frames: a status bar update may fall in it.
const atRest = (app, what) =>
  waitFor(async () => (await framesWithin(app.appPid, 1000)) <= 2, { timeout: 30000, interval: 0, what });

async function withApp(settings, body) {
  const config = desktopSettings(settings);
  const app = await App.launch({ env: { XDG_CONFIG_HOME: config } });
  try {
    await waitFor(async () => (await sessions(app)).length === 1, { what: "the first shell" });
    await activateWindow(app);
    await body(app);
  } finally {
    await app.close();
    removeQuietly(config);
  }
}

test("past the blink timeout a pane's hidden caret stops the window drawing; a field the user sees keeps blinking", async () => {
  await withApp(["gtk-cursor-blink-timeout=1"], async (app) => {
    await atRest(app, "the window at rest while the pane has the keyboard");

    await app.execute(`const f = document.createElement("input"); f.id = "rest-field";
      f.style.cssText = "position:fixed;left:300px;top:300px;width:200px;height:30px;z-index:9999";
      document.body.appendChild(f);`);
    const win = windowOrigin();
    xdotool("mousemove", win.x + 400, win.y + 315, "click", "1");
    await waitFor(() => app.execute("return document.activeElement.id === 'rest-field'"), { what: "the field focused by a click" });
    await sleep(2500); // past the timeout and the window's question to the page
    const blinking = await framesWithin(app.appPid, 1000);
    assert.ok(blinking >= 5, `the field's caret blinks on: ${blinking} frames in a second`);

    await app.execute("document.getElementById('rest-field').remove();");
    xdotool("mousemove", win.x + 640, win.y + 400, "click", "1");
    await waitFor(() => app.execute("return document.activeElement.classList.contains('xterm-helper-textarea')"), {
      what: "the pane's keyboard back after a click",
    });
    await atRest(app, "the window at rest again with the pane's keyboard");
  });
});

test("where the desktop turns caret blinking off, the window rests with a pane's keyboard", async () => {
  await withApp(["gtk-cursor-blink=false"], (app) => atRest(app, "the window at rest without blinking"));
});
