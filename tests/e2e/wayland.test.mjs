// On a Wayland display (weston without a screen) the app cannot grab its
// hot key: it says so once, naming the command to bind instead, and later
// starts still hand over to it, `--toggle-drop-down` included, whose
// drop-down the page hears as shown.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { appEnv, runProgram, startSessionBus } from "./lib/bus.mjs";
import { App, processGone, removeQuietly, sleep, waitFor } from "./lib/driver.mjs";

const hasWeston = spawnSync("weston", ["--version"]).status === 0;

async function stop(child, what) {
  if (!child || processGone(child.pid)) return;
  child.kill("SIGTERM");
  for (let i = 0; i < 100 && !processGone(child.pid); i++) await sleep(100);
  if (!processGone(child.pid)) {
    process.stderr.write(`# ${what} ignored SIGTERM\n`);
    child.kill("SIGKILL");
  }
}

test("under Wayland the page comes up, the hot key is reported missing once, and later starts hand over, the toggle reaching the page", { skip: !hasWeston && "weston is not installed" }, async (t) => {
  const home = mkdtempSync(join(tmpdir(), "ulvaro-wayland-"));
  const runtime = join(home, "runtime");
  mkdirSync(runtime);
  chmodSync(runtime, 0o700);
  const socket = "ulvaro-test-wayland";
  let weston, app, bus;
  try {
    weston = spawn("weston", ["--backend=headless-backend.so", `--socket=${socket}`, "--idle-time=0"], {
      env: { ...process.env, XDG_RUNTIME_DIR: runtime, XDG_CONFIG_HOME: join(home, "config") },
      stdio: ["ignore", "ignore", "pipe"],
    });
    let westonLog = "";
    weston.stderr.on("data", (c) => (westonLog += c));
    await waitFor(() => existsSync(join(runtime, socket)) || weston.exitCode !== null, { what: "weston's socket" });
    assert.equal(weston.exitCode, null, `weston ended: ${westonLog}`);
    bus = await startSessionBus();

    // Started by the driver like every other test's app, so the page is
    // seen to come up on this display too.
    const display = {
      DBUS_SESSION_BUS_ADDRESS: bus.address,
      XDG_RUNTIME_DIR: runtime,
      WAYLAND_DISPLAY: socket,
      GDK_BACKEND: "wayland",
      DISPLAY: "",
      NO_COLOR: "1",
    };
    app = await App.launch({ env: display });
    const env = appEnv(app.home, display);
    const logFile = join(app.home, "data", "Ulvaro", "logs", "ulvo.log");
    const log = () => (existsSync(logFile) ? readFileSync(logFile, "utf8") : "");
    const detail = () => `log: ${log()}`;

    const warning = await waitFor(() => /^.* WARN ulvaro_lib: global hot keys need an X11 display .*$/m.exec(log())?.[0], {
      what: "the hot-key warning",
      detail,
    });
    t.diagnostic(warning);
    assert.match(warning, /ulvaro --toggle-drop-down/);
    await app.ipc("plugin:event|listen", { event: "quake:shown", handler: 1 });
    await app.execute(
      `window.__shown = 0;
       const b = window.__ULVARO_IPC__; const prev = b.event;
       b.event = (name, payload) => { if (name === "quake:shown") window.__shown++; prev && prev(name, payload); };`,
    );

    const second = await runProgram([], env, { what: "the second start" });
    assert.equal(second.status, 0, second.stderr);
    await waitFor(() => /request from a later start request=present$/m.test(log()), { what: "the hand-over of the second start", detail });

    // Hidden by the first toggle, shown as the drop-down by the second.
    for (const n of [1, 2]) {
      const toggle = await runProgram(["--toggle-drop-down"], env, { what: `toggle ${n}` });
      assert.equal(toggle.status, 0, toggle.stderr);
    }
    await waitFor(() => app.execute("return window.__shown === 1"), { what: "the page hearing quake:shown", detail });
    assert.doesNotMatch(log(), /failed to toggle quake window|unexpected application panic/);
    assert.equal(log().match(/global hot keys need an X11 display/g).length, 1, "the warning comes once");
  } finally {
    await app?.close();
    await bus?.stop();
    await stop(weston, "weston");
    await removeQuietly(home);
  }
});
