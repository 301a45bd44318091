// WebDriver client for the end-to-end tests: starts WebKitWebDriver, opens a
// session on the real ulvaro (which the driver launches with --automation)
// and offers the few endpoints the tests use. Plain fetch, no browser downloads.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, realpathSync } from "node:fs";
import { rm } from "node:fs/promises";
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
// `detail`, when given, describes on a timeout what the app held instead.
export async function waitFor(fn, { timeout = 20000, interval = 100, what = "condition", detail } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await fn();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) {
      const held = detail ? `; ${await Promise.resolve().then(detail).catch((e) => `(no detail: ${e})`)}` : "";
      throw new Error(`timed out waiting for ${what}: ${last}${held}`);
    }
    await sleep(interval);
  }
}

// Every WebDriver call has a time limit, so a driver or app that stops
// answering fails the step that waited instead of stalling the whole suite.
export const CALL_TIMEOUT_MS = 60000;

async function call(base, method, path, body, timeout = CALL_TIMEOUT_MS) {
  let res;
  try {
    res = await fetch(base + path, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(timeout),
    });
  } catch (e) {
    const why = e?.name === "TimeoutError" ? `no answer within ${timeout} ms` : String(e?.cause ?? e);
    throw new Error(`${method} ${path}: ${why}`);
  }
  const json = await res.json();
  if (!res.ok) {
    const v = json.value ?? {};
    throw new Error(`${method} ${path}: ${v.error ?? res.status} ${v.message ?? ""}`);
  }
  return json.value;
}

// Processes, read from /proc: a pid's children, its state, its program.
function childrenOf(pid) {
  const kids = [];
  let tasks = [];
  try {
    tasks = readdirSync(`/proc/${pid}/task`);
  } catch {
    return kids;
  }
  for (const tid of tasks) {
    try {
      for (const k of readFileSync(`/proc/${pid}/task/${tid}/children`, "utf8").split(" ")) {
        if (k.trim()) kids.push(Number(k));
      }
    } catch {}
  }
  return kids;
}

export function descendantsOf(pid) {
  const all = [];
  const queue = [pid];
  while (queue.length > 0) {
    for (const k of childrenOf(queue.shift())) {
      if (!all.includes(k)) {
        all.push(k);
        queue.push(k);
      }
    }
  }
  return all;
}

// Gone once it has no running threads left: absent, or a zombie waiting for its parent.
export function processGone(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const state = stat.slice(stat.lastIndexOf(")") + 2, stat.lastIndexOf(")") + 3);
    return state === "Z" || state === "X";
  } catch {
    return true;
  }
}

function programOf(pid) {
  try {
    return realpathSync(`/proc/${pid}/exe`);
  } catch {
    return null;
  }
}

function signal(pid, sig) {
  try {
    process.kill(pid, sig);
  } catch {}
}

// Waits until every pid is gone; what is left after `ms` gets SIGKILL and a
// second bounded wait. Answers the pids that outlived both.
async function endProcesses(pids, ms) {
  const deadline = Date.now() + ms;
  while (pids.some((p) => !processGone(p)) && Date.now() < deadline) await sleep(50);
  const left = pids.filter((p) => !processGone(p));
  for (const p of left) signal(p, "SIGKILL");
  const hard = Date.now() + 5000;
  while (left.some((p) => !processGone(p)) && Date.now() < hard) await sleep(50);
  return left.filter((p) => !processGone(p));
}

// One running app: a fresh data folder, a driver, a session.
export class App {
  // `program`: another copy of the build's program.
  static async launch({ args = [], env = {}, cwd, program = APP } = {}) {
    if (!program) throw new Error("ULVARO_APP or ULVARO_BUILD_DIR must name the build");
    const app = new App();
    app.program = program;
    app.home = mkdtempSync(join(tmpdir(), "ulvaro-e2e-"));
    app.port = await freePort();
    app.base = `http://127.0.0.1:${app.port}`;
    app.scriptTimeout = 30000;
    app.driver = spawn("WebKitWebDriver", [`--port=${app.port}`], {
      env: {
        ...process.env,
        HOME: app.home,
        XDG_DATA_HOME: join(app.home, "data"),
        XDG_CONFIG_HOME: join(app.home, "config"),
        XDG_CACHE_HOME: join(app.home, "cache"),
        ...env,
      },
      // The app inherits the driver's working directory, its "." for repository lookups.
      cwd,
      stdio: ["ignore", "ignore", "inherit"],
    });
    try {
      await waitFor(() => call(app.base, "GET", "/status", undefined, 5000).then((v) => v.ready), {
        what: "WebKitWebDriver",
      });
      const opened = call(app.base, "POST", "/session", {
        capabilities: {
          alwaysMatch: {
            browserName: "Ulvaro",
            "webkitgtk:browserOptions": { binary: program, args: ["--automation", ...args] },
          },
        },
      });
      opened.catch(() => {});
      // The driver never answers for an app that ends during start-up: watch it.
      app.starting = true;
      const session = await Promise.race([opened, app.#watchStartup()]).finally(() => {
        app.starting = false;
      });
      app.session = session.sessionId;
      app.appPid ??= app.#findApp();
      // The page draws once the first tab's answers are in, after its load,
      // and its bars' contents a few frames after the first pane's.
      await waitFor(
        () =>
          app.execute(`return !!(window.__ULVARO_IPC__ && document.readyState === 'complete' && document.querySelector('.app-shell')
            && window.__ulvaroInspect?.chrome.getState().filled)`),
        { what: "the page with its bars filled in" },
      );
    } catch (e) {
      await app.close();
      throw e;
    }
    return app;
  }

  #findApp() {
    const want = realpathSync(this.program);
    return childrenOf(this.driver.pid).find((p) => programOf(p) === want) ?? null;
  }

  // Rejects once the app has started and ended again before the session opened.
  async #watchStartup() {
    while (this.starting) {
      await sleep(100);
      if (!this.starting) break;
      if (this.driver.exitCode !== null) throw new Error("WebKitWebDriver ended during start-up");
      if (this.appPid == null) {
        this.appPid = this.#findApp();
      } else if (processGone(this.appPid)) {
        throw new Error(`the app (pid ${this.appPid}) exited during start-up`);
      }
    }
    return new Promise(() => {});
  }

  get(path, timeout) {
    return call(this.base, "GET", `/session/${this.session}${path}`, undefined, timeout);
  }
  post(path, body = {}, timeout) {
    return call(this.base, "POST", `/session/${this.session}${path}`, body, timeout);
  }
  title() {
    return this.get("/title");
  }
  // The window as a PNG, base64-encoded.
  screenshot() {
    return this.get("/screenshot");
  }
  windowRect() {
    return this.get("/window/rect");
  }
  setScriptTimeout(ms) {
    this.scriptTimeout = ms;
    return this.post("/timeouts", { script: ms });
  }
  execute(script, args = []) {
    return this.post("/execute/sync", { script, args }, this.scriptTimeout + 30000);
  }
  executeAsync(script, args = []) {
    return this.post("/execute/async", { script, args }, this.scriptTimeout + 30000);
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

  // Ends the app by its pid while it is still the driver's child (a driver
  // ended first would leave it running, holding the hot key), waits for it
  // and its shells to be gone, then ends the driver and removes the folder.
  async close() {
    if (this.closed) return this.closed;
    this.closed = this.#close();
    return this.closed;
  }

  async #close() {
    const appPid = this.appPid ?? (this.driver ? this.#findApp() : null);
    const family = appPid ? [appPid, ...descendantsOf(appPid)] : [];
    if (this.session) {
      await call(this.base, "DELETE", `/session/${this.session}`, undefined, 10000).catch(() => {});
      this.session = undefined;
    }
    if (appPid && !processGone(appPid)) signal(appPid, "SIGTERM");
    // Shells of the app's panes end on the hang-up when the app is gone.
    const left = await endProcesses(family, 10000);
    if (this.driver && this.driver.exitCode === null) {
      this.driver.kill("SIGTERM");
      await Promise.race([new Promise((r) => this.driver.once("exit", r)), sleep(5000)]);
      if (this.driver.exitCode === null) this.driver.kill("SIGKILL");
    }
    if (left.length > 0) process.stderr.write(`# processes still running after close: ${left.join(" ")}\n`);
    if (this.home) await removeQuietly(this.home);
  }
}

// Removes a test's temporary folder, once whatever wrote into it is gone;
// a folder that still cannot be removed is left behind rather than failing.
export async function removeQuietly(path) {
  try {
    await rm(path, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
  } catch {}
}
