// The drop-down window on Ctrl+` (xdotool sends the keys through XTEST).
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { APP, App, removeQuietly, sleep, waitFor } from "./lib/driver.mjs";

const pressHotKey = () => execFileSync("xdotool", ["key", "ctrl+grave"]);

// The first press after start: the key is grabbed by the setup step, which
// may run after the window is mapped, so a press that came too early is
// pressed again.
async function firstPressUntil(cond, what) {
  for (let i = 0; i < 6; i++) {
    pressHotKey();
    try {
      return await waitFor(cond, { timeout: 4000, what });
    } catch {}
  }
  throw new Error(`timed out waiting for ${what} after six presses of Ctrl+\``);
}

// Whether the app's window is mapped, as the X server sees it.
function mapped() {
  try {
    const ids = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Ulvaro$"])
      .toString()
      .trim();
    return ids.length > 0;
  } catch {
    return false; // xdotool exits 1 when nothing matches
  }
}

async function launchWith(config) {
  const home = mkdtempSync(join(tmpdir(), "ulvaro-e2e-cfg-"));
  if (config) {
    mkdirSync(join(home, "data", "Ulvaro"), { recursive: true });
    writeFileSync(join(home, "data", "Ulvaro", "config.json"), JSON.stringify(config));
  }
  const app = await App.launch({ env: { XDG_DATA_HOME: join(home, "data") } });
  const close = app.close.bind(app);
  app.close = async () => {
    await close();
    await removeQuietly(home);
  };
  await waitFor(mapped, { what: "the window to map" });
  return app;
}

// Another client takes the focus: a small X window of its own.
function otherWindow() {
  const child = spawn("xmessage", ["-geometry", "200x100+1500+900", "focus thief"], {
    stdio: "ignore",
  });
  return child;
}

test("Ctrl+` hides the window and shows it across the top of the screen", async () => {
  const app = await launchWith(null);
  try {
    await firstPressUntil(() => !mapped(), "the window to hide");
    pressHotKey();
    await waitFor(mapped, { what: "the window to show" });
    await waitFor(
      async () => {
        const r = await app.windowRect();
        return r.x === 0 && r.y === 0 && r.width === 1920 && r.height === 486;
      },
      { what: "the drop-down geometry" },
    );
  } finally {
    await app.close();
  }
});

test("the page hears quake:shown", async () => {
  const app = await launchWith({ quakeAutohide: false });
  try {
    await app.ipc("plugin:event|listen", { event: "quake:shown", handler: 1 });
    await app.execute(
      `window.__shown = 0;
       const b = window.__ULVARO_IPC__; const prev = b.event;
       b.event = (name, payload) => { if (name === "quake:shown" && payload === null) window.__shown++; prev && prev(name, payload); };`,
    );
    assert.deepEqual(await app.ipc("quake_toggle"), { ok: null });
    await waitFor(() => !mapped(), { what: "the window to hide" });
    assert.deepEqual(await app.ipc("quake_toggle"), { ok: null });
    await waitFor(() => app.execute("return window.__shown === 1"), { what: "quake:shown" });
  } finally {
    await app.close();
  }
});

for (const autohide of [true, false]) {
  test(`focus loss ${autohide ? "hides" : "keeps"} the window with quakeAutohide ${autohide}`, async () => {
    const app = await launchWith({ quakeAutohide: autohide });
    const thief = otherWindow();
    try {
      // Hide, then show by the key so the window holds the focus.
      await firstPressUntil(() => !mapped(), "the window to hide");
      pressHotKey();
      await waitFor(mapped, { what: "the window to show" });
      await waitFor(() => app.execute("return document.hasFocus()"), { what: "focus" });
      execFileSync("xdotool", ["search", "--sync", "--name", "^xmessage$", "windowactivate", "--sync"]);
      if (autohide) {
        await waitFor(() => !mapped(), { what: "the window to hide on focus loss" });
      } else {
        await sleep(1500); // give a wrong hide the time to happen
        assert.ok(mapped(), "the window stayed visible");
      }
    } finally {
      thief.kill();
      await app.close();
    }
  });
}

test("a second instance fails to start while the key is held", async () => {
  const app = await launchWith(null);
  const home = mkdtempSync(join(tmpdir(), "ulvaro-e2e-second-"));
  try {
    const second = spawn(APP, [], {
      env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "data") },
      stdio: "ignore",
    });
    const code = await new Promise((resolve) => {
      const timer = setTimeout(() => {
        second.kill("SIGKILL");
        resolve("still running");
      }, 60000);
      second.once("exit", (c) => {
        clearTimeout(timer);
        resolve(c);
      });
    });
    assert.equal(code, 101);
  } finally {
    await app.close();
    await removeQuietly(home);
  }
});
