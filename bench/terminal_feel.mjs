// How the terminal feels, read off the X server, each figure beside its
// baseline measured in the same run:
// - a flood (`base64 /dev/urandom` for 20 s): the growth of the process
//   tree's memory meanwhile, how long the program takes to end after Ctrl+C,
//   and then how long until the next command's output shows after its Enter;
// - key press to a changed cursor cell on the screen (XTEST, random 30-90 ms
//   pauses, XGetImage polling by bench_x_probe), against a bare WebKitGTK
//   window whose keydown repaints one cell;
// - the tree's memory with 1 and 10 tabs, against the bare window's tree, and
//   its CPU seconds over 10 s at rest (past the desktop's caret-blink timeout);
// - CPU seconds of the tree to show a 16 MiB `cat`, against `cat` of the
//   same file into a pty whose output is thrown away, and against the page
//   writing the same bytes from memory.
// Run under the end-to-end runner, which supplies the display:
//   ULVARO_E2E_TEST_TIMEOUT=1800000 tests/e2e/run <build-dir> bench/terminal_feel.mjs
// ULVARO_BENCH_FLOOD_S=20, ULVARO_BENCH_FLOODS=3, ULVARO_BENCH_KEYS=400,
// ULVARO_BENCH_PARTS="flood memory keys cpu".
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { App, BUILD_DIR, processGone, removeQuietly, sleep, waitFor } from "../tests/e2e/lib/driver.mjs";
import { activateWindow, xdotool } from "../tests/e2e/lib/devices.mjs";
import { inspect, paneText, sessions } from "../tests/e2e/lib/page.mjs";
import { MIB, median, runLocal, runPane, writeOutput } from "./lib/window_runs.mjs";
import { family, processName, status, treeCpu, treeRssMb } from "./lib/process_tree.mjs";

const FLOOD_S = Number(process.env.ULVARO_BENCH_FLOOD_S ?? 20);
const FLOODS = Number(process.env.ULVARO_BENCH_FLOODS ?? 3);
const KEYS = Number(process.env.ULVARO_BENCH_KEYS ?? 400);
const PARTS = (process.env.ULVARO_BENCH_PARTS ?? "flood memory keys cpu").split(/\s+/);
const PROBE = join(BUILD_DIR, "bench", "bench_x_probe");
const MINIMAL = join(BUILD_DIR, "bench", "bench_minimal_window");

// MB of each of the tree's processes by name, the shells and helpers summed.
function rssByProcess(pid) {
  const out = {};
  for (const p of family(pid)) {
    const name = p === pid ? "app" : processName(p);
    out[name] = (out[name] ?? 0) + status(p, "VmRSS") / 1024;
  }
  return out;
}

const REST_MS = 10000;
const BLINK_TIMEOUT_MS = 10000; // GTK's default gtk-cursor-blink-timeout

// CPU seconds of a tree over REST_MS with nothing typed or drawn.
async function restCpu(pid) {
  const c0 = treeCpu(pid);
  await sleep(REST_MS);
  return treeCpu(pid) - c0;
}

const typeKeys = (text) => xdotool("type", "--delay", "10", text);
const probe = (...args) => execFileSync(PROBE, args.map(String), { encoding: "utf8", env: process.env }).trim();

async function launchApp() {
  const home = mkdtempSync(join(tmpdir(), "ulvaro-feel-"));
  mkdirSync(join(home, "data", "Ulvaro"), { recursive: true });
  // A steady cursor: a blink would change the probed cell by itself.
  writeFileSync(join(home, "data", "Ulvaro", "config.json"), JSON.stringify({ cursorBlink: false, quakeAutohide: false }));
  const app = await App.launch({ env: { SHELL: "/bin/sh", ENV: "", PS1: "$ ", XDG_DATA_HOME: join(home, "data") } });
  await waitFor(async () => (await sessions(app)).length === 1, { what: "the first shell" });
  await activateWindow(app);
  app.benchHome = home;
  return app;
}

async function paneGeometry(app) {
  const win = await app.windowRect();
  return inspect(
    app,
    `const s = i.layout.getState(); const paneId = s.tabs.find((t) => t.id === s.activeTabId).activePaneId;
     const t = i.paneTerminal(paneId); const r = t.element.getBoundingClientRect();
     const cw = r.width / t.cols, ch = r.height / t.rows, b = t.buffer.active;
     return { paneId, x: args[0] + r.x, y: args[1] + r.y, width: r.width, height: r.height, cell: { w: cw, h: ch },
              cursor: { x: args[0] + r.x + b.cursorX * cw, y: args[1] + r.y + b.cursorY * ch } };`,
    [win.x, win.y],
  );
}

async function waitLine(app, paneId, line, what) {
  const re = new RegExp(`^${line}$`, "m");
  await waitFor(async () => re.test((await paneText(app, paneId)) ?? ""), { what, timeout: 60000 });
}

// The red-bar command typed and echoed, its Enter not yet pressed.
async function typed(app, paneId) {
  typeKeys("printf '\\033[41m%40s\\033[0m\\n' ''");
  await waitFor(async () => /printf '\\033\[41m%40s\\033\[0m\\n' ''$/.test(((await paneText(app, paneId)) ?? "").trimEnd()), {
    timeout: 60000,
    interval: 20,
    what: "the command echoed",
  });
}

async function flood(app) {
  const g = await paneGeometry(app);
  typeKeys("echo fl''ood-ready\n");
  await waitLine(app, g.paneId, "flood-ready", "the shell before the flood");
  // The same command at rest first: what an Enter costs without a flood before it.
  await typed(app, g.paneId);
  const quiet = Number(probe("red", Math.round(g.x), Math.round(g.y), Math.round(g.width), Math.round(g.height), 60000, "Return"));
  // The flood scrolls the red bar away.
  const rssBefore = treeRssMb(app.appPid);
  const byBefore = rssByProcess(app.appPid);
  const byPeak = { ...byBefore };
  typeKeys("base64 /dev/urandom\n");
  const pid = await waitFor(() => {
    try {
      return Number(execFileSync("pgrep", ["-n", "-x", "base64"], { encoding: "utf8" }).trim()) || null;
    } catch {
      return null;
    }
  }, { what: "base64 running" });
  let peak = rssBefore;
  const end = Date.now() + FLOOD_S * 1000;
  while (Date.now() < end) {
    peak = Math.max(peak, treeRssMb(app.appPid));
    for (const [name, mb] of Object.entries(rssByProcess(app.appPid))) byPeak[name] = Math.max(byPeak[name] ?? 0, mb);
    await sleep(250);
  }
  const t0 = performance.now();
  xdotool("key", "ctrl+c");
  await waitFor(() => processGone(pid), { interval: 1, what: "base64 ended by Ctrl+C" });
  const ended = performance.now() - t0;
  // The next command, typed now and timed from its Enter to its red output on the screen.
  await typed(app, g.paneId);
  const shown = probe("red", Math.round(g.x), Math.round(g.y), Math.round(g.width), Math.round(g.height), 60000, "Return");
  await sleep(500); // the screen settles before the next round's text
  typeKeys("clear\n");
  const byGrowth = Object.fromEntries(
    Object.entries(byPeak).filter(([name]) => name in byBefore).map(([name, mb]) => [name, Math.round(mb - byBefore[name])]));
  return { ended, shown: Number(shown), quiet, growth: peak - rssBefore, byGrowth };
}

async function keysInApp(app) {
  await inspect(app, `i.layout.getState().addProfileTab("echo", "sleep", ["600"]);`);
  await waitFor(async () => (await sessions(app)).length === 2, { what: "the echo pane's session" });
  await activateWindow(app);
  await sleep(1000); // the new tab's first frames are drawn
  const g = await paneGeometry(app);
  // The cursor's row, from the cursor cell over a few cells to its right.
  await inspect(app, "i.perf.setState({ keyLatencies: [], lastKeyAt: null });");
  const out = probe("keys", Math.round(g.cursor.x), Math.round(g.cursor.y), Math.round(g.cell.w * 3), Math.round(g.cell.h), KEYS);
  // The page's own part: from its key event to the echo's arrival.
  const inPage = await inspect(app, "return i.perf.getState().keyLatencies;");
  const result = { ...parseKeys(out), pageEcho: median(inPage), renderer: (await inspect(app, "return i.softwareRasteriser();")) ? "DOM" : "WebGL" };
  if (result.renderer === "DOM") {
    // The same pane with the GPU renderer loaded, for comparison.
    await inspect(app, "return i.loadWebglAddon().then((W) => { window.__benchGpu = new W(true); i.paneTerminal(args[0]).loadAddon(window.__benchGpu); });", [g.paneId]);
    await sleep(1000);
    result.gpu = parseKeys(probe("keys", Math.round(g.cursor.x), Math.round(g.cursor.y), Math.round(g.cell.w * 3), Math.round(g.cell.h), KEYS));
    await inspect(app, "window.__benchGpu.dispose();");
  }
  await inspect(app, "const l = i.layout.getState(); l.closeTab(l.tabs.at(-1).id);");
  return result;
}

function parseKeys(out) {
  const m = /samples (\d+) p50 ([\d.]+) p99 ([\d.]+) mean ([\d.]+)/.exec(out);
  if (!m) throw new Error(`unexpected probe output: ${out}`);
  return { samples: Number(m[1]), p50: Number(m[2]), p99: Number(m[3]), mean: Number(m[4]) };
}

// The bare window: its tree's memory once painted, and its key figure.
async function minimalWindow(withKeys) {
  const child = spawn(MINIMAL, withKeys ? ["--keys"] : [], { stdio: "ignore", env: process.env });
  try {
    const id = await waitFor(() => {
      try {
        return xdotool("search", "--onlyvisible", "--name", "^bench-minimal$").trim().split("\n")[0] || null;
      } catch {
        return null;
      }
    }, { what: "the bare window" });
    const geo = xdotool("getwindowgeometry", "--shell", id);
    const field = (n) => Number(new RegExp(`^${n}=(-?\\d+)$`, "m").exec(geo)[1]);
    await sleep(1500); // its page painted and settled
    if (!withKeys) return { rss: treeRssMb(child.pid), rest: await restCpu(child.pid) };
    xdotool("windowactivate", "--sync", id);
    xdotool("mousemove", field("X") + 200, field("Y") + 200, "click", "1");
    return parseKeys(probe("keys", field("X") + 40, field("Y") + 40, 9, 17, KEYS));
  } finally {
    child.kill("SIGKILL");
    await new Promise((r) => (child.exitCode === null ? child.once("exit", r) : r()));
    await sleep(300);
  }
}

async function tabsMemory(app) {
  await sleep(BLINK_TIMEOUT_MS + 1000);
  const rest = await restCpu(app.appPid);
  const one = treeRssMb(app.appPid);
  for (let k = 0; k < 9; k++) await inspect(app, "i.layout.getState().addTab();");
  await waitFor(async () => (await sessions(app)).length === 10, { what: "ten shells" });
  await sleep(3000);
  const ten = treeRssMb(app.appPid);
  const s = await inspect(app, "return i.layout.getState().tabs.map((t) => t.id);");
  for (const id of s.slice(1)) await inspect(app, "i.layout.getState().closeTab(args[0]);", [id]);
  // The keys typed next belong to the first tab's pane.
  await waitFor(() => inspect(app, `const s = i.layout.getState(); const t = i.paneTerminal(s.tabs[0].activePaneId);
    return s.tabs.length === 1 && !!t && document.activeElement === t.textarea;`), { what: "the first tab's pane focused again" });
  return { one, ten, perTab: (ten - one) / 9, rest };
}

// What `run` returns, with the tree's peak memory growth meanwhile.
async function withPeakGrowth(pid, run) {
  const before = treeRssMb(pid);
  let peak = before;
  const timer = setInterval(() => (peak = Math.max(peak, treeRssMb(pid))), 100);
  try {
    return { result: await run(), growth: peak - before };
  } finally {
    clearInterval(timer);
  }
}

async function cpuOfCat(app, dir) {
  const { file, total } = writeOutput(dir, 16, false);
  const warm = await runPane(app, file, total);
  let c0 = treeCpu(app.appPid);
  const pane = await withPeakGrowth(app.appPid, () => runPane(app, file, total));
  const paneCpu = treeCpu(app.appPid) - c0;
  c0 = treeCpu(app.appPid);
  const local = await withPeakGrowth(app.appPid, () => runLocal(app, total, false, warm));
  const localCpu = treeCpu(app.appPid) - c0;
  return { paneCpu, localCpu, paneMs: pane.result.ms, localMs: local.result.ms, paneGrowth: pane.growth, localGrowth: local.growth };
}

// CPU seconds of `cat` of the file in a pty whose output `script` throws away.
function bareCatCpu(dir) {
  const file = join(dir, "output-16-ascii.txt");
  const times = join(dir, "times");
  execFileSync("/usr/bin/time", ["-o", times, "-f", "%U %S", "script", "-q", "-c", `cat '${file}'`, "/dev/null"], { stdio: "ignore" });
  const [u, s] = readFileSync(times, "utf8").trim().split(/\s+/).map(Number);
  return u + s;
}

test("terminal feel against a bare WebKitGTK window, in the real window", { timeout: 3600000 }, async () => {
  const dir = mkdtempSync(join(tmpdir(), "ulvaro-feel-out-"));
  const lines = [];
  try {
    const bare = PARTS.includes("memory") ? await minimalWindow(false) : null;
    const floods = [];
    let tabs, cpu, appKeys;
    const app = await launchApp();
    try {
      // The tabs' memory first: what a flood leaves in the heap is not a tab's cost.
      if (PARTS.includes("memory")) tabs = await tabsMemory(app);
      if (PARTS.includes("flood")) for (let k = 0; k < FLOODS; k++) floods.push(await flood(app));
      if (PARTS.includes("keys")) appKeys = await keysInApp(app);
      if (PARTS.includes("cpu")) cpu = await cpuOfCat(app, dir);
    } finally {
      await app.close();
      removeQuietly(app.benchHome);
    }
    const med = (xs, f) => median(xs.map(f));
    if (floods.length)
      lines.push(`flood ${FLOOD_S} s, medians of ${FLOODS}: Ctrl+C to the program's end ${med(floods, (f) => f.ended).toFixed(0)} ms; ` +
        `Enter of the next command to its output on the screen ${med(floods, (f) => f.shown).toFixed(0)} ms (each: ${floods.map((f) => f.shown.toFixed(0)).join(", ")}), ` +
        `the same command at rest before the flood ${med(floods, (f) => f.quiet).toFixed(0)} ms; ` +
        `tree memory growth during the flood ${med(floods, (f) => f.growth).toFixed(0)} MB (each: ${floods.map((f) => f.growth.toFixed(0)).join(", ")}; ` +
        `peak growth by process: ${floods.map((f) => JSON.stringify(f.byGrowth)).join(", ")})`);
    if (appKeys) {
      const a = appKeys, b = await minimalWindow(true);
      lines.push(`key to screen over ${a.samples} / ${b.samples} keys: pane p50 ${a.p50.toFixed(1)} ms, p99 ${a.p99.toFixed(1)} ms, mean ${a.mean.toFixed(1)}; ` +
        `bare window p50 ${b.p50.toFixed(1)} ms, p99 ${b.p99.toFixed(1)} ms, mean ${b.mean.toFixed(1)}; the pane adds p50 ${(a.p50 - b.p50).toFixed(1)} ms, p99 ${(a.p99 - b.p99).toFixed(1)} ms; ` +
        `of the pane's, its page's key event to the echo's arrival p50 ${a.pageEcho.toFixed(1)} ms; renderer ${a.renderer}` +
        (a.gpu ? `; the same pane with the GPU renderer p50 ${a.gpu.p50.toFixed(1)} ms, p99 ${a.gpu.p99.toFixed(1)} ms` : ""));
    }
    if (tabs)
      lines.push(`tree memory: 1 tab ${tabs.one.toFixed(0)} MB, 10 tabs ${tabs.ten.toFixed(0)} MB (+${tabs.perTab.toFixed(1)} MB a tab); bare window ${bare.rss.toFixed(0)} MB; ratio 1 tab / bare ${(tabs.one / bare.rss).toFixed(2)}; ` +
        `CPU over ${REST_MS / 1000} s at rest: tree ${tabs.rest.toFixed(2)} s, bare window ${bare.rest.toFixed(2)} s`);
    if (cpu) {
      const catCpu = bareCatCpu(dir);
      lines.push(`CPU to show 16 MiB ASCII: pane ${cpu.paneCpu.toFixed(2)} s (${cpu.paneMs.toFixed(0)} ms), page from memory ${cpu.localCpu.toFixed(2)} s (${cpu.localMs.toFixed(0)} ms), ` +
        `cat into a pty thrown away ${catCpu.toFixed(2)} s; ratios ${(cpu.paneCpu / cpu.localCpu).toFixed(2)} and ${(cpu.paneCpu / Math.max(catCpu, 0.01)).toFixed(1)}; ` +
        `tree memory growth meanwhile: pane ${cpu.paneGrowth.toFixed(0)} MB, page from memory ${cpu.localGrowth.toFixed(0)} MB`);
    }
  } finally {
    removeQuietly(dir);
  }
  for (const l of lines) console.log(l);
});
