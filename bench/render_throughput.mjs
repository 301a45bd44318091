// Terminal output in the real window, as ratios measured in one run:
// - throughput: 16 and 64 MiB of ASCII and of SGR-heavy output, `cat` in a
//   pane until its widget has drawn it all, against the same widget class
//   (same options, renderer and size, same page) writing the same bytes from
//   memory under the same flow control, both timed from their first byte
//   until the X server shows the last of it; the bytes the pane's widget received
//   are checked equal to the file; after a warm-up pass, rounds of both in
//   alternating order, medians (single runs vary up to twofold here);
// - key-to-echo in the page, real keys typed with random pauses, against the
//   back end's own echo (bench_pty_echo);
// - start to the first prompt on the screen against a minimal WebKitGTK
//   window showing a one-line page (bench_minimal_window), both read off the
//   X server by bench_x_probe;
// - with ULVARO_BENCH_BLOCKS=1, the same bytes written through a pane's
//   command-mark parser into an open block, against the plain widget.
// Run under the end-to-end runner, which supplies the display, with room for
// its length (about ten minutes):
//   ULVARO_E2E_TEST_TIMEOUT=1800000 tests/e2e/run <build-dir> bench/render_throughput.mjs
// ULVARO_BENCH_MIB="16 64", ULVARO_BENCH_ROUNDS=5, ULVARO_BENCH_KEYS=1000,
// ULVARO_BENCH_STARTS=3; ULVARO_BENCH_PARTS="window start" picks the parts run
// ("window": throughput and key-to-echo; "start": start-up).
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { App, APP, BUILD_DIR, removeQuietly, sleep, waitFor } from "../tests/e2e/lib/driver.mjs";
import { MAKE_OUTPUT, MIB, median, runInPage, runLocal, runPane, writeOutput } from "./lib/window_runs.mjs";
import { activateWindow } from "../tests/e2e/lib/devices.mjs";
import { focusedPane, sessions } from "../tests/e2e/lib/page.mjs";

const SIZES = (process.env.ULVARO_BENCH_MIB ?? "16 64").split(/\s+/).filter(Boolean).map(Number);
const KEYS = Number(process.env.ULVARO_BENCH_KEYS ?? 1000);
const STARTS = Number(process.env.ULVARO_BENCH_STARTS ?? 3);
const ROUNDS = Number(process.env.ULVARO_BENCH_ROUNDS ?? 5);
const PARTS = new Set((process.env.ULVARO_BENCH_PARTS ?? "window start").split(/\s+/).filter(Boolean));

// The page's clock counts whole milliseconds.
const PAGE_CLOCK_MS = 1;

const PROBE = join(BUILD_DIR, "bench", "bench_x_probe");

// Percentiles; with a clock step, values stand for bins of that width and the
// percentile is interpolated inside its bin, or a 1 ms clock would round every
// figure to whole milliseconds.
function percentiles(samples, step = 0) {
  // Differences of whole milliseconds come back with float noise.
  const s = Float64Array.from(samples, (x) => (step ? Math.round(x / step) * step : x)).sort();
  const at = (p) => {
    if (!s.length) return NaN;
    const i = Math.min(s.length - 1, Math.floor(p * s.length));
    if (!step) return s[i];
    const v = s[i];
    let below = 0, equal = 0;
    for (const x of s) (x < v ? below++ : x === v && equal++);
    return v - step / 2 + (step * (p * s.length - below)) / equal;
  };
  return { p50: at(0.5), p99: at(0.99) };
}

// The same bytes written to a widget, alone and through a pane's mark parser
// with an open block collecting the output; plain and marked runs alternate.
async function runBlocks(app, total, size) {
  return runInPage(app,
    `const [total, size] = arguments;
     const make = ${MAKE_OUTPUT};
     const i = window.__ulvaroInspect;
     const bytes = make(total);
     const config = i.config.getState().config;
     const WebglAddon = (await i.softwareRasteriser()) ? null : await i.loadWebglAddon();
     const once = (marked) => new Promise((resolve) => {
       const host = document.createElement("div");
       host.style.cssText = "position:fixed;left:0;top:0;z-index:99;width:" + size.width + "px;height:" + size.height + "px";
       document.body.appendChild(host);
       const term = new i.Terminal({ fontSize: config.fontSize, fontFamily: config.fontFamily, scrollback: config.scrollback,
                                     cols: size.cols, rows: size.rows, allowTransparency: true, allowProposedApi: true });
       term.open(host);
       if (WebglAddon) try { term.loadAddon(new WebglAddon()); } catch {}
       const paneId = "bench-" + Math.random();
       const pane = i.createPaneCommands({ paneId, terminal: () => term, isActive: () => true, shell: () => "sh", send: () => {} });
       if (marked) pane.onOutput(new TextEncoder().encode("\x1b]133;C;command=cat output.txt\x07"));
       const start = performance.now();
       for (let at = 0; at < total; at += 32768) {
         const chunk = bytes.subarray(at, Math.min(total, at + 32768));
         if (marked) pane.onOutput(chunk);
         term.write(chunk);
       }
       term.write("", () => requestAnimationFrame(() => {
         const ms = performance.now() - start;
         const kept = i.blocks.getState().blocks[paneId]?.[0]?.output.length ?? 0;
         pane.dispose();
         term.dispose();
         host.remove();
         resolve({ ms, kept });
       }));
     });
     (async () => {
       let plain = 0, marked = 0, kept = 0;
       for (let round = 0; round < 2; round++) {
         plain += (await once(false)).ms;
         const m = await once(true);
         marked += m.ms;
         kept = m.kept;
       }
       done({ plain, marked, kept });
     })();`,
    [total, size],
  );
}

// Rounds of a pane run and a run from memory, in alternating order, so that
// neither side is always the one that runs on a colder page; medians of each.
async function throughput(app, dir, mib, sgr, size) {
  const { file, total, expected } = writeOutput(dir, mib, sgr);
  const panes = [];
  const locals = [];
  for (let round = 0; round < ROUNDS; round++) {
    const paneFirst = round % 2 === 0;
    if (paneFirst) panes.push(await runPane(app, file, total));
    locals.push(await runLocal(app, total, sgr, size));
    if (!paneFirst) panes.push(await runPane(app, file, total));
    const last = panes.at(-1);
    if (last.received !== total || last.hash !== expected)
      throw new Error(`${mib} MiB ${sgr ? "SGR" : "ASCII"}: bytes DIFFER (${last.received} of ${total})`);
  }
  console.log(`${mib} MiB ${sgr ? "SGR" : "ASCII"} rounds: pane ${panes.map((p) => p.ms.toFixed(0)).join(" ")}, from memory ${locals.map((l) => l.ms.toFixed(0)).join(" ")}`);
  const byTime = [...panes].sort((x, y) => x.ms - y.ms);
  const best = Math.min(...panes.map((p) => p.ms)) / Math.min(...locals.map((l) => l.ms));
  return { pane: byTime[Math.floor(byTime.length / 2)], local: { ms: median(locals.map((l) => l.ms)), gpu: locals.every((l) => l.gpu) }, best, total };
}

// One small pass of each kind before anything is timed: the page's code is
// then compiled and its caches filled for every measured run alike. Gives
// the pane's size, which the runs from memory copy.
async function warmUp(app, dir) {
  const { file, total } = writeOutput(dir, 4, true);
  const pane = await runPane(app, file, total);
  await runLocal(app, total, true, pane);
  return pane;
}

// Real keys (xdotool through XTEST) into a pane whose program lets the
// terminal driver echo, as bench_pty_echo's does. One xdotool run types them
// all with random pauses, so nothing polls the page meanwhile and every key
// starts at a random point of the batcher's window, as bench_pty_echo's do.
async function keyToEcho(app) {
  const inspect = "window.__ulvaroInspect";
  await app.execute(`${inspect}.layout.getState().addProfileTab("echo", "sleep", ["600"]);`);
  const paneId = await app.execute(`return ${inspect}.layout.getState().tabs.at(-1).activePaneId;`);
  await waitFor(async () => (await sessions(app)).some((s) => s.paneId === paneId), { what: "the echo pane's session" });
  await activateWindow(app);
  await waitFor(async () => (await focusedPane(app)) === paneId, { what: "the echo pane focused" });
  const samples = [];
  // Rounds stay below the page's own record of recent keys.
  for (let left = KEYS; left > 0; ) {
    const round = Math.min(left, 400);
    left -= round;
    await app.execute(`${inspect}.perf.setState({ keyLatencies: [], lastKeyAt: null });`);
    const script = [];
    for (let k = 0; k < round; k++) script.push("key", k % 2 ? "BackSpace" : "x", "sleep", (0.045 + Math.random() * 0.017).toFixed(4));
    const typing = spawn("xdotool", script, { stdio: "ignore" });
    const code = await new Promise((resolve, reject) => {
      const limit = setTimeout(() => { typing.kill("SIGKILL"); reject(new Error("xdotool did not finish typing within its time")); }, round * 100 + 30000);
      typing.once("exit", (c) => { clearTimeout(limit); resolve(c); });
    });
    if (code !== 0) throw new Error(`xdotool exited with ${code}`);
    await waitFor(() => app.execute(`return ${inspect}.perf.getState().lastKeyAt === null`), { what: "the last echo" });
    const got = await app.execute(`return ${inspect}.perf.getState().keyLatencies;`);
    // A key whose echo came after the next key was typed has no figure.
    samples.push(...got);
  }
  await app.execute(`const l = ${inspect}.layout.getState(); l.closeTab(l.tabs.at(-1).id);`);
  return { ...percentiles(samples, PAGE_CLOCK_MS), measured: samples.length, mean: samples.reduce((a, b) => a + b, 0) / samples.length };
}

function backEndEcho() {
  const out = execFileSync(join(BUILD_DIR, "bench", "bench_pty_echo"), [String(KEYS * 2)], { encoding: "utf8" });
  const m = /pty_write -> batcher\s+p50\s+([\d.]+) us\s+p99\s+([\d.]+) us\s+mean\s+([\d.]+) us/.exec(out);
  if (!m) throw new Error(`unexpected bench_pty_echo output: ${out}`);
  return { p50: Number(m[1]) / 1000, p99: Number(m[2]) / 1000, mean: Number(m[3]) / 1000 };
}

// Where both windows show red first: the top left of the centred window,
// which holds the pane's first row; a small rectangle is polled often.
const START_AREA = [320, 140, 640, 320];
// The title bar's logo, the window's bars filled in.
const LOGO_AREA = [320, 140, 64, 34];

const running = (pid) => {
  try {
    return !/^\d+ \(.*\) [ZX]/.test(readFileSync(`/proc/${pid}/stat`, "utf8"));
  } catch {
    return false;
  }
};

// Milliseconds from starting a program until red shows on the X server where
// its window opens, read by bench_x_probe (XGetImage polling, a few ms apart);
// with `then`, also until the accent blue shows in that rectangle.
async function untilRedOnScreen(command, args, env, then = null) {
  const home = mkdtempSync(join(tmpdir(), "ulvaro-bench-start-"));
  const probe = spawn(PROBE, ["launch", ...START_AREA, 30000, ...(then ? ["--then", ...then] : []), "--", command, ...args], {
    env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "data"), XDG_CONFIG_HOME: join(home, "config"), ...env },
    stdio: ["ignore", "pipe", "inherit"],
  });
  let out = "";
  probe.stdout.on("data", (d) => (out += d));
  const code = await new Promise((r) => probe.once("exit", r));
  const [pid, ms, thenMs] = out.trim().split("\n");
  try {
    if (code !== 0 || !Number.isFinite(Number(ms))) throw new Error(`${command} on the screen: ${ms ?? "no answer"}`);
    if (then && !Number.isFinite(Number(thenMs))) throw new Error(`${command}'s second rectangle: ${thenMs ?? "no answer"}`);
    return then ? { ms: Number(ms), then: Number(thenMs) } : Number(ms);
  } finally {
    if (Number(pid) > 0) {
      try {
        process.kill(Number(pid), "SIGKILL");
      } catch {}
      await waitFor(() => !running(Number(pid)), { timeout: 10000, what: `${command} ending` });
    }
    removeQuietly(home);
    await sleep(300); // the window leaves the screen before the next start
  }
}

async function startUp() {
  const app = [];
  const bars = [];
  const minimal = [];
  // The first prompt as a red cell block; the page's own chrome has no red.
  const prompt = { SHELL: "/bin/sh", ENV: "", PS1: "\x1b[41mPROMPT READY\x1b[0m " };
  for (let k = 0; k < STARTS; k++) {
    minimal.push(await untilRedOnScreen(join(BUILD_DIR, "bench", "bench_minimal_window"), [], {}));
    const start = await untilRedOnScreen(APP, [], prompt, LOGO_AREA);
    app.push(start.ms);
    bars.push(start.then);
  }
  // Each start beside the bare window's just before it: the ratio of a pair
  // holds while the machine's speed drifts during the rounds.
  const paired = median(app.map((t, k) => t / minimal[k]));
  return { app: median(app), bars: median(bars), minimal: median(minimal), paired, apps: app, minimals: minimal };
}

test("terminal output, key-to-echo and start-up in the real window", { timeout: 3600000 }, async () => {
  const lines = [];
  if (PARTS.has("window")) await inWindow(lines);
  if (PARTS.has("start")) {
    console.log("start-up...");
    const start = await startUp();
    lines.push(`start to first prompt on the screen: ${start.app.toFixed(0)} ms, minimal window ${start.minimal.toFixed(0)} ms, ` +
      `ratio ${(start.app / start.minimal).toFixed(2)}, paired ${start.paired.toFixed(2)}; the window's bars filled in ${start.bars.toFixed(0)} ms ` +
      `(medians of ${STARTS}; app ${start.apps.map((t) => t.toFixed(0)).join(" ")}, ` +
      `minimal ${start.minimals.map((t) => t.toFixed(0)).join(" ")})`);
  }
  for (const l of lines) console.log(l);
});

async function inWindow(lines) {
  const dir = mkdtempSync(join(tmpdir(), "ulvaro-bench-"));
  const app = await App.launch();
  try {
    await waitFor(() => app.execute("return Object.keys(window.__ulvaroInspect.sessions.getState().sessions).length === 1"), {
      what: "the first shell",
    });
    console.log("key-to-echo...");
    const keys = await keyToEcho(app);
    const backEnd = backEndEcho();
    lines.push(`key-to-echo over ${keys.measured} of ${KEYS} keys: page p50 ${keys.p50.toFixed(2)} ms, p99 ${keys.p99.toFixed(2)} ms, mean ${keys.mean.toFixed(2)} ms; ` +
      `back end p50 ${backEnd.p50.toFixed(2)} ms, p99 ${backEnd.p99.toFixed(2)} ms, mean ${backEnd.mean.toFixed(2)} ms; ` +
      `the page adds p50 ${(keys.p50 - backEnd.p50).toFixed(2)} ms, p99 ${(keys.p99 - backEnd.p99).toFixed(2)} ms, mean ${(keys.mean - backEnd.mean).toFixed(2)} ms`);

    let last = null;
    const size = SIZES.length ? await warmUp(app, dir) : null;
    for (const mib of SIZES)
      for (const sgr of [false, true]) {
        console.log(`${mib} MiB ${sgr ? "SGR" : "ASCII"}...`);
        const r = await throughput(app, dir, mib, sgr, size);
        lines.push(`${String(mib).padStart(3)} MiB ${sgr ? "SGR  " : "ASCII"}: pane ${r.pane.ms.toFixed(0)} ms (first byte after ${r.pane.startMs.toFixed(0)} ms), from memory ${r.local.ms.toFixed(0)} ms, ` +
          `ratio ${(r.pane.ms / r.local.ms).toFixed(2)} (medians of ${ROUNDS}; best against best ${r.best.toFixed(2)}); ${r.pane.cols}x${r.pane.rows}, GPU renderer ${r.pane.webgl} / ${r.local.gpu}; ` +
          `bytes equal to the file in every run`);
        last = r.pane;
      }
    if (process.env.ULVARO_BENCH_BLOCKS) {
      console.log("command marks...");
      const blocks = await runBlocks(app, 32 * MIB, last);
      lines.push(`32 MiB through the marks parser into an open block: ${blocks.marked.toFixed(0)} ms, plain widget ${blocks.plain.toFixed(0)} ms, ` +
        `ratio ${(blocks.marked / blocks.plain).toFixed(2)} (block kept ${blocks.kept} characters)`);
    }
  } finally {
    await app.close();
    await removeQuietly(dir);
  }
}
