// WebDriver client for the end-to-end tests: starts WebKitWebDriver, opens a
// session on the real ulvaro (which the driver launches with --automation)
// and offers the few endpoints the tests use. Plain fetch, no browser downloads.
import { spawn } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, readlinkSync, realpathSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";

export const BUILD_DIR = process.env.ULVARO_BUILD_DIR;
export const APP = process.env.ULVARO_APP ?? (BUILD_DIR && join(BUILD_DIR, "ulvaro"));

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.once("error", reject);
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls fn until it returns a truthy value or the time is up.
export async function waitFor(fn, { timeout = 20000, interval = 100, what = "condition" } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await fn();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}: ${last}`);
    await sleep(interval);
  }
}

async function call(base, method, path, body) {
  const res = await fetch(base + path, {
    method,
    headers: { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await res.json();
  if (!res.ok) {
    const v = json.value ?? {};
    throw new Error(`${method} ${path}: ${v.error ?? res.status} ${v.message ?? ""}`);
  }
  return json.value;
}

// One running app: a fresh data folder, a driver, a session.
export class App {
  static async launch({ args = [], env = {} } = {}) {
    if (!APP) throw new Error("ULVARO_APP or ULVARO_BUILD_DIR must name the build");
    const app = new App();
    app.home = mkdtempSync(join(tmpdir(), "ulvaro-e2e-"));
    app.port = await freePort();
    app.base = `http://127.0.0.1:${app.port}`;
    const appEnv = {
      ...process.env,
      HOME: app.home,
      XDG_DATA_HOME: join(app.home, "data"),
      XDG_CONFIG_HOME: join(app.home, "config"),
      XDG_CACHE_HOME: join(app.home, "cache"),
      ...env,
    };
    app.dataHome = appEnv.XDG_DATA_HOME;
    app.driver = spawn("WebKitWebDriver", [`--port=${app.port}`], {
      env: appEnv,
      stdio: ["ignore", "ignore", "inherit"],
    });
    try {
      await waitFor(() => call(app.base, "GET", "/status").then((v) => v.ready), {
        what: "WebKitWebDriver",
      });
      const session = await call(app.base, "POST", "/session", {
        capabilities: {
          alwaysMatch: {
            browserName: "Ulvaro",
            "webkitgtk:browserOptions": { binary: APP, args: ["--automation", ...args] },
          },
        },
      });
      app.session = session.sessionId;
      await waitFor(() => app.execute("return !!(window.__ULVARO_IPC__ && document.readyState === 'complete')"), {
        what: "the page",
      });
    } catch (e) {
      await app.close();
      throw e;
    }
    return app;
  }

  get(path) {
    return call(this.base, "GET", `/session/${this.session}${path}`);
  }
  post(path, body = {}) {
    return call(this.base, "POST", `/session/${this.session}${path}`, body);
  }
  title() {
    return this.get("/title");
  }
  windowRect() {
    return this.get("/window/rect");
  }
  setScriptTimeout(ms) {
    return this.post("/timeouts", { script: ms });
  }
  execute(script, args = []) {
    return this.post("/execute/sync", { script, args });
  }
  executeAsync(script, args = []) {
    return this.post("/execute/async", { script, args });
  }

  // Posts one call on the page's wire and resolves with the shell's reply
  // object ({ok: value} or {err: text}).
  async ipc(cmd, args = {}, { key } = {}) {
    const text = await this.executeAsync(
      `const [cmd, args, key, done] = arguments;
       const msg = JSON.stringify({ id: 1, cmd, args, key: key ?? window.__ULVARO_IPC__.key });
       window.webkit.messageHandlers.ipc.postMessage(msg).then(done, (e) => done(JSON.stringify({ thrown: String(e) })));`,
      [cmd, args, key ?? null],
    );
    return JSON.parse(text);
  }

  async close() {
    if (this.session) {
      await call(this.base, "DELETE", `/session/${this.session}`).catch(() => {});
      this.session = undefined;
    }
    if (this.driver && this.driver.exitCode === null) {
      this.driver.kill("SIGTERM");
      await Promise.race([new Promise((r) => this.driver.once("exit", r)), sleep(5000)]);
      if (this.driver.exitCode === null) this.driver.kill("SIGKILL");
    }
    // The app ends after its driver session; until it has, it still holds
    // what the next app needs (the hot key, the data folder).
    if (this.dataHome) {
      const deadline = Date.now() + 10000;
      while (appPids(this.dataHome).length > 0 && Date.now() < deadline) await sleep(50);
      for (const pid of appPids(this.dataHome)) {
        try {
          process.kill(pid, "SIGKILL");
        } catch {}
      }
    }
    if (this.home) removeQuietly(this.home);
  }
}

// Processes of the app binary started with this data folder.
function appPids(dataHome) {
  const exe = realpathSync(APP);
  const marker = `XDG_DATA_HOME=${dataHome}`;
  const pids = [];
  for (const name of readdirSync("/proc")) {
    if (!/^[0-9]+$/.test(name)) continue;
    try {
      if (readlinkSync(`/proc/${name}/exe`) !== exe) continue;
      if (readFileSync(`/proc/${name}/environ`, "latin1").split("\0").includes(marker)) pids.push(Number(name));
    } catch {}
  }
  return pids;
}

// Removes a test's temporary folder. The app's own children (the shells of
// its panes) may still be writing into it as they end, so a folder that
// cannot be removed at once is left behind rather than failing the test.
export function removeQuietly(path) {
  try {
    rmSync(path, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
  } catch {}
}
