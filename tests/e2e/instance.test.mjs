// One app per data folder: a second start hands over to the running app,
// which shows its window, and `ulvaro --toggle-drop-down` toggles its
// drop-down; without a session bus the second start is refused.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, readdirSync, readlinkSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { appEnv, runProgram, startSessionBus } from "./lib/bus.mjs";
import { geometryOf } from "./lib/devices.mjs";
import { App, waitFor } from "./lib/driver.mjs";

// The app's own windows as the X server shows them (the toolkit's helper
// windows carry the same name but are small).
function shownWindows() {
  let ids = [];
  try {
    ids = execFileSync("xdotool", ["search", "--all", "--onlyvisible", "--name", "^Ulvaro$"]).toString().trim().split("\n").filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
  return ids.map(geometryOf).filter((g) => g.width >= 640);
}

// The processes that hold the folder's lock file open.
function lockHolders(folder) {
  const lock = join(folder, "instance.lock");
  const holders = [];
  for (const pid of readdirSync("/proc").filter((n) => /^\d+$/.test(n))) {
    let fds = [];
    try {
      fds = readdirSync(`/proc/${pid}/fd`);
    } catch {
      continue;
    }
    for (const fd of fds) {
      try {
        if (readlinkSync(`/proc/${pid}/fd/${fd}`) === lock) holders.push(Number(pid));
      } catch {}
    }
  }
  return [...new Set(holders)];
}

const layoutTabs = (app) => app.execute("return window.__ulvaroInspect.layout.getState().tabs.length");
const shells = (app) => app.execute("return Object.values(window.__ulvaroInspect.sessions.getState().sessions).length");
const focused = (app) => app.execute("return document.hasFocus()");

let bus;
before(async () => {
  bus = await startSessionBus();
});
after(async () => {
  await bus?.stop();
});

const launchOnBus = (args = []) => App.launch({ env: { DBUS_SESSION_BUS_ADDRESS: bus.address }, args });

for (const how of ["minimised", "hidden"]) {
  test(`a second start on the folder shows the ${how} window of the first and ends; nothing is restored twice`, async () => {
    const first = await launchOnBus();
    try {
      const folder = join(first.home, "data", "Ulvaro");
      await waitFor(async () => (await shells(first)) === 1, { what: "the first tab's shell" });
      await first.execute("window.__ulvaroInspect.layout.getState().addTab()");
      await waitFor(async () => (await shells(first)) === 2, { what: "the second tab's shell" });
      const file = join(folder, "session.json");
      await waitFor(() => existsSync(file) && JSON.parse(readFileSync(file, "utf8")).tabs?.length === 2, { what: "session.json with two tabs" });

      if (how === "minimised") assert.deepEqual(await first.ipc("plugin:window|minimize"), { ok: null });
      else assert.deepEqual(await first.ipc("quake_toggle"), { ok: null });
      await waitFor(() => shownWindows().length === 0, { what: `the window ${how}` });

      const second = await runProgram([], appEnv(first.home, { DBUS_SESSION_BUS_ADDRESS: bus.address }), { what: "the second start" });
      assert.equal(second.status, 0, `the second start's status; its stderr: ${second.stderr}`);
      await waitFor(() => shownWindows().length === 1, { what: "the first window shown again", detail: () => JSON.stringify(shownWindows()) });
      await waitFor(() => focused(first), { what: "the first window focused" });
      assert.equal(shownWindows().length, 1, "one window");
      assert.deepEqual(lockHolders(folder), [first.appPid], "only the first app holds the folder");
      assert.equal(await layoutTabs(first), 2);
      assert.equal(await shells(first), 2);
      assert.equal(JSON.parse(readFileSync(file, "utf8")).tabs.length, 2);
    } finally {
      await first.close();
    }
  });
}

test("ulvaro --toggle-drop-down hides the running app's window, shows it as the drop-down, then hides that", async () => {
  const first = await launchOnBus();
  try {
    // A drop-down that the focus changes of this test never hide.
    await first.ipc("set_config", { partial: { quakeAutohide: false } });
    const env = appEnv(first.home, { DBUS_SESSION_BUS_ADDRESS: bus.address });
    await waitFor(() => shownWindows().length === 1, { what: "the window shown" });
    const hide = await runProgram(["--toggle-drop-down"], env, { what: "the first toggle" });
    assert.equal(hide.status, 0, hide.stderr);
    await waitFor(() => shownWindows().length === 0, { what: "the window hidden by the toggle" });
    const show = await runProgram(["--toggle-drop-down"], env, { what: "the second toggle" });
    assert.equal(show.status, 0, show.stderr);
    await waitFor(
      async () => {
        const r = await first.windowRect();
        return shownWindows().length === 1 && r.x === 0 && r.y === 0 && r.width === 1920 && r.height === 486;
      },
      { what: "the drop-down across the top of the screen" },
    );
    await waitFor(() => focused(first), { what: "the drop-down focused" });
    const again = await runProgram(["--toggle-drop-down"], env, { what: "the third toggle" });
    assert.equal(again.status, 0, again.stderr);
    await waitFor(() => shownWindows().length === 0, { what: "the drop-down hidden by the toggle" });
  } finally {
    await first.close();
  }
});

test("ulvaro --toggle-drop-down with no app running starts one showing the drop-down", async () => {
  const app = await launchOnBus(["--toggle-drop-down"]);
  try {
    await waitFor(
      async () => {
        const r = await app.windowRect();
        return shownWindows().length === 1 && r.x === 0 && r.y === 0 && r.width === 1920 && r.height === 486;
      },
      { what: "the drop-down across the top of the screen" },
    );
  } finally {
    await app.close();
  }
});

test("without a session bus a second start on the folder says it is in use and opens nothing", async () => {
  const first = await App.launch();
  try {
    const folder = join(first.home, "data", "Ulvaro");
    await waitFor(() => shownWindows().length === 1, { what: "the first window" });
    const second = await runProgram([], appEnv(first.home), { what: "the second start" });
    assert.equal(second.status, 1);
    assert.equal(second.stderr, `another Ulvaro is already using ${folder}\n`);
    assert.equal(shownWindows().length, 1);
    assert.deepEqual(lockHolders(folder), [first.appPid]);
  } finally {
    await first.close();
  }
});
