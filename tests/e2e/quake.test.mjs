// The drop-down window on Ctrl+` (xdotool sends the keys through XTEST).
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { App, removeQuietly, waitFor } from "./lib/driver.mjs";
import { activateWindow } from "./lib/devices.mjs";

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

// The window has heard its focus loss once the page has: both follow the same
// toolkit event, and a round trip on the page's wire runs after its handlers.
async function focusLossHandled(app, what) {
  await waitFor(async () => (await app.execute("return document.hasFocus()")) === false, { what: `${what}: the page to lose the focus` });
  assert.ok("ok" in (await app.ipc("get_config")), `${what}: a round trip after the focus loss`);
}

const activateThief = () => execFileSync("xdotool", ["search", "--sync", "--name", "^xmessage$", "windowactivate", "--sync"]);

for (const autohide of [true, false]) {
  test(`focus loss ${autohide ? "hides" : "keeps"} the drop-down with quakeAutohide ${autohide}; a normal window always stays`, async () => {
    const app = await launchWith({ quakeAutohide: autohide });
    const thief = otherWindow();
    try {
      // Shown normally, not by the key: another window taking the focus leaves it be.
      execFileSync("xdotool", ["search", "--sync", "--name", "^xmessage$"]);
      await activateWindow(app);
      activateThief();
      await focusLossHandled(app, "normal window");
      assert.ok(mapped(), "the normal window stayed visible after losing the focus");

      // Hide, then show by the key so the drop-down holds the focus.
      await firstPressUntil(() => !mapped(), "the window to hide");
      pressHotKey();
      await waitFor(mapped, { what: "the drop-down to show" });
      await waitFor(() => app.execute("return document.hasFocus()"), { what: "the drop-down focused" });
      activateThief();
      if (autohide) {
        await waitFor(() => !mapped(), { what: "the drop-down to hide on focus loss" });
      } else {
        await focusLossHandled(app, "drop-down");
        assert.ok(mapped(), "the drop-down stayed visible");
      }
    } finally {
      thief.kill();
      await app.close();
    }
  });
}

// The window of one app, found by its process.
function windowsOf(pid) {
  try {
    return execFileSync("xdotool", ["search", "--all", "--onlyvisible", "--pid", String(pid), "--name", "^Ulvaro$"]).toString().trim().split("\n").filter(Boolean);
  } catch {
    return [];
  }
}

test("a second instance starts without the drop-down key; the first keeps it", async () => {
  const first = await launchWith(null);
  let second;
  try {
    // The first has the key once Ctrl+` hides it; shown again by the key.
    await firstPressUntil(() => windowsOf(first.appPid).length === 0, "the first window to hide");
    pressHotKey();
    await waitFor(() => windowsOf(first.appPid).length > 0, { what: "the first window shown again" });

    second = await App.launch();
    const logFile = join(second.home, "data", "Ulvaro", "logs", "ulvo.log");
    const log = () => (existsSync(logFile) ? readFileSync(logFile, "utf8").replace(/\x1b\[[0-9;]*m/g, "") : "");
    await waitFor(() => /WARN ulvaro_lib: failed to register quake hotkey error=already registered$/m.test(log()), {
      what: "the second instance's warning",
    });
    assert.doesNotMatch(log(), /unexpected application panic/);
    // A working window: its shell takes real keys.
    await waitFor(async () => (await second.execute("return Object.values(window.__ulvaroInspect.sessions.getState().sessions).length")) === 1, {
      what: "the second instance's shell",
    });
    const [id] = await waitFor(() => windowsOf(second.appPid), { what: "the second window mapped" });
    execFileSync("xdotool", ["windowactivate", "--sync", id]);
    await waitFor(() => second.execute("return document.hasFocus()"), { what: "the second window focused" });
    const pane = await second.execute("const s = window.__ulvaroInspect.layout.getState(); return s.tabs.find((t) => t.id === s.activeTabId).activePaneId;");
    await waitFor(async () => (await second.execute("return document.activeElement?.closest?.('.terminal-box')?.dataset.paneId ?? null")) === pane, {
      what: "the second window's pane focused",
    });
    execFileSync("xdotool", ["type", "--delay", "20", "echo second-$((20+3))\n"]);
    await waitFor(async () => /^second-23$/m.test((await second.execute("return window.__ulvaroInspect.paneText(arguments[0])", [pane])) ?? ""), {
      what: "the second window's shell answering typed keys",
    });
    // The key still belongs to the first (whose drop-down hid when the second took the focus).
    const shown = () => windowsOf(first.appPid).length > 0;
    const before = shown();
    pressHotKey();
    await waitFor(() => shown() !== before, { what: `the first window ${before ? "hidden" : "shown"} by the key` });
    assert.ok(windowsOf(second.appPid).length > 0, "the second window stays");
  } finally {
    await second?.close();
    await first.close();
  }
});
