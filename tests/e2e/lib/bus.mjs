// A private D-Bus session bus for a test, and starts of the real program
// beside a running app: the suite itself runs without one.
import { spawn } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { APP, processGone, removeQuietly, sleep } from "./driver.mjs";

// A bus that starts no services of its own (no accessibility bus, no
// portals): only the apps of the test meet on it.
const CONFIG = `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`;

// Starts dbus-daemon; resolves with { address, stop() } once it listens.
export async function startSessionBus() {
  const dir = mkdtempSync(join(tmpdir(), "ulvaro-bus-"));
  writeFileSync(join(dir, "bus.conf"), CONFIG);
  const daemon = spawn("dbus-daemon", [`--config-file=${join(dir, "bus.conf")}`, "--nofork", "--nopidfile", "--print-address=1"], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  let errors = "";
  daemon.stderr.on("data", (chunk) => (errors += chunk));
  const address = await new Promise((resolve, reject) => {
    let text = "";
    const timer = setTimeout(() => reject(new Error(`timed out waiting for dbus-daemon's address: ${errors}`)), 20000);
    daemon.stdout.on("data", (chunk) => {
      text += chunk;
      const lines = text.split("\n");
      if (lines.length > 1) {
        clearTimeout(timer);
        resolve(lines[0].trim());
      }
    });
    daemon.once("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`dbus-daemon ended before it listened (status ${code}): ${errors}`));
    });
  });
  return {
    address,
    async stop() {
      daemon.kill("SIGTERM");
      for (let i = 0; i < 50 && !processGone(daemon.pid); i++) await sleep(100);
      if (!processGone(daemon.pid)) daemon.kill("SIGKILL");
      await removeQuietly(dir);
    },
  };
}

// The environment App.launch gives the app on its folder (below `home`).
export function appEnv(home, extra = {}) {
  return {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, "data"),
    XDG_CONFIG_HOME: join(home, "config"),
    XDG_CACHE_HOME: join(home, "cache"),
    ...extra,
  };
}

// Runs the program with `args` and `env`; resolves with its exit status and
// standard error once it has ended, or rejects after `timeout` (and kills it).
export function runProgram(args, env, { timeout = 30000, what = "the program" } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(APP, args, { env, stdio: ["ignore", "ignore", "pipe"] });
    let stderr = "";
    child.stderr.on("data", (chunk) => (stderr += chunk));
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error(`${what} did not end within ${timeout} ms; its stderr: ${stderr}`));
    }, timeout);
    child.once("close", (status, signal) => {
      clearTimeout(timer);
      resolve({ status, signal, stderr, pid: child.pid });
    });
  });
}
