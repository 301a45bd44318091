// The real window: identity, size, the command path and the page grant.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { windowOrigin } from "./lib/devices.mjs";
import { App, BUILD_DIR, waitFor } from "./lib/driver.mjs";

let app;
before(async () => {
  app = await App.launch();
});
after(async () => {
  await app?.close();
});

test("the window opens titled Ulvaro at 1280x800", async () => {
  assert.equal(await app.title(), "Ulvaro");
  const rect = await app.windowRect();
  assert.equal(rect.width, 1280);
  assert.equal(rect.height, 800);
  // Centred on the 1920x1080 screen.
  assert.equal(rect.x, (1920 - 1280) / 2);
  assert.equal(rect.y, (1080 - 800) / 2);
  assert.equal(await app.execute("return document.title"), "Ulvaro");
});

test("an unknown command is rejected with its name", async () => {
  assert.deepEqual(await app.ipc("foo"), { err: "Command foo not found" });
  assert.deepEqual(await app.ipc("pty_writ"), { err: "Command pty_writ not found" });
});

test("a missing argument names the first missing key", async () => {
  assert.deepEqual(await app.ipc("pty_write", { bytes: [104] }), {
    err: "invalid args `sessionId` for command `pty_write`: command pty_write missing required key sessionId",
  });
});

test("a paste of megabytes as bytes is read and answered like any call", async () => {
  // Built in the page: a million elements, as a large paste would send them.
  const replies = await app.executeAsync(
    `const done = arguments[0];
     const key = window.__ULVARO_IPC__.key;
     const bytes = Array.from({ length: 1 << 20 }, (_, i) => (i * 31) % 256);
     const post = (args) => window.webkit.messageHandlers.ipc.postMessage(
       JSON.stringify({ id: 1, cmd: "pty_write", args, key }));
     const bad = bytes.slice();
     bad[bad.length - 1] = 256;
     Promise.all([post({ sessionId: "none", bytes }), post({ sessionId: "none", bytes: bad })])
       .then((r) => done(r), (e) => done([String(e)]));`,
  );
  assert.deepEqual(replies.map((r) => JSON.parse(r)), [
    { err: "no session none" },
    { err: "invalid args `bytes` for command `pty_write`: invalid value: integer `256`, expected u8" },
  ]);
});

test("window operations outside the grant are refused", async () => {
  for (const op of ["set_size", "hide", "set_always_on_top", "set_position"])
    assert.deepEqual(await app.ipc(`plugin:window|${op}`), {
      err: `plugin:window|${op} not allowed`,
    });
  for (const op of ["global-shortcut|register", "updater|check"])
    assert.deepEqual(await app.ipc(`plugin:${op}`), { err: `plugin:${op} not allowed` });
  assert.deepEqual(await app.ipc("plugin:window|frobnicate"), {
    err: "unknown window-shell operation plugin:window|frobnicate",
  });
  // The window kept its size.
  assert.equal((await app.windowRect()).width, 1280);
});

test("a call with another key is refused", async () => {
  for (const cmd of ["plugin:window|minimize", "get_config"])
    assert.deepEqual(await app.ipc(cmd, {}, { key: "0".repeat(32) }), {
      err: "ipc call refused: invalid call key",
    });
});

// The X window the desktop sees, if it is shown.
function shownWindow() {
  try {
    return windowOrigin().id;
  } catch {
    return null;
  }
}

test("the window's class is the desktop entry's, through the drop-down toggle too", async () => {
  const entry = readFileSync(join(BUILD_DIR, "desktop", "com.ulvaro.app.desktop"), "utf8");
  const startupClass = /^StartupWMClass=(.+)$/m.exec(entry)?.[1];
  assert.equal(startupClass, "com.ulvaro.app");
  const wmClass = (id) => execFileSync("xprop", ["-id", id, "WM_CLASS"]).toString().trim();
  const id = windowOrigin().id;
  assert.equal(wmClass(id), `WM_CLASS(STRING) = "${startupClass}", "${startupClass}"`);

  // The drop-down toggle hides and shows this same window, never a new one.
  assert.deepEqual(await app.ipc("quake_toggle"), { ok: null });
  await waitFor(() => shownWindow() === null, { what: "the toggle to hide the window" });
  assert.deepEqual(await app.ipc("quake_toggle"), { ok: null });
  assert.equal(await waitFor(shownWindow, { what: "the toggle to show the window again" }), id);
  assert.equal(wmClass(id), `WM_CLASS(STRING) = "${startupClass}", "${startupClass}"`);
});

test("event listening and granted window operations succeed", async () => {
  const id = await app.ipc("plugin:event|listen", { event: "quake:shown", handler: 7 });
  assert.deepEqual(id, { ok: 7 });
  assert.deepEqual(await app.ipc("plugin:event|unlisten", { event: "quake:shown", eventId: 7 }), {
    ok: null,
  });
  assert.deepEqual(await app.ipc("plugin:window|toggle_maximize"), { ok: null });
  assert.deepEqual(await app.ipc("plugin:window|toggle_maximize"), { ok: null });
  assert.deepEqual(await app.ipc("plugin:window|minimize"), { ok: null });
});
