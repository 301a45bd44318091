// Coloured output against plain output in the real window, as ratios measured
// in one run:
// - wall time: `cat` of 16 and 64 MiB with a colour change every few
//   characters in a pane, against `cat` of plain ASCII of the same size,
//   each timed from its first byte until the X server shows the last of it
//   (a line of a marker colour, watched for by bench_x_probe);
// - CPU seconds of the process tree per MiB shown, each kind in a pane
//   against the page writing the same bytes from memory (no pty) to a widget
//   of the pane's size.
// Every pane run's bytes are checked equal to its file, and every run's last
// screenful drawn as its widget's buffer holds it. After a warm-up
// pass, rounds of the four runs of a size in an order that turns each round,
// medians (single runs vary up to twofold on a shared machine).
// With ULVARO_BENCH_PROFILE=<dir>, one more pane run of each kind at the
// first size is recorded by `perf record -g` on the web process, with the
// script engine's JIT dump, into <dir>/<kind>.data; read it with
//   perf inject --jit -i <dir>/<kind>.data -o <dir>/<kind>.jit.data && perf report -i <dir>/<kind>.jit.data
// Run under the end-to-end runner, which supplies the display:
//   ULVARO_E2E_TEST_TIMEOUT=1800000 tests/e2e/run <build-dir> bench/coloured_output.mjs
// ULVARO_BENCH_MIB="16 64", ULVARO_BENCH_ROUNDS=5.
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { test } from "node:test";
import { App, removeQuietly, waitFor } from "../tests/e2e/lib/driver.mjs";
import { median, runLocal, runPane, writeOutput } from "./lib/window_runs.mjs";
import { family, processName, treeCpu } from "./lib/process_tree.mjs";

const SIZES = (process.env.ULVARO_BENCH_MIB ?? "16 64").split(/\s+/).filter(Boolean).map(Number);
const ROUNDS = Number(process.env.ULVARO_BENCH_ROUNDS ?? 5);
const PROFILE = process.env.ULVARO_BENCH_PROFILE ? resolve(process.env.ULVARO_BENCH_PROFILE) : null;

const KINDS = ["plain", "coloured"];
const RUNS = KINDS.flatMap((kind) => [`${kind} pane`, `${kind} memory`]);

// One run with the tree's CPU seconds spent meanwhile.
async function timed(app, run) {
  const c0 = treeCpu(app.appPid);
  const r = await run();
  return { ...r, cpu: treeCpu(app.appPid) - c0 };
}

async function rounds(app, dir, mib, size) {
  const files = Object.fromEntries(KINDS.map((kind) => [kind, writeOutput(dir, mib, kind === "coloured")]));
  const got = Object.fromEntries(RUNS.map((r) => [r, []]));
  for (let round = 0; round < ROUNDS; round++) {
    // Each run takes each place in the order in turn.
    const order = RUNS.map((_, k) => RUNS[(k + round) % RUNS.length]);
    for (const name of order) {
      const [kind, where] = name.split(" ");
      const { file, total, expected } = files[kind];
      const r = await timed(app, () => (where === "pane" ? runPane(app, file, total) : runLocal(app, total, kind === "coloured", size)));
      if (where === "pane" && (r.received !== total || r.hash !== expected))
        throw new Error(`${mib} MiB ${kind}: bytes DIFFER (${r.received} of ${total})`);
      got[name].push(r);
    }
  }
  for (const name of RUNS)
    console.log(`${mib} MiB ${name} rounds: ${got[name].map((r) => `${r.ms.toFixed(0)} ms/${r.cpu.toFixed(2)} s`).join(", ")}`);
  const med = (name, f) => median(got[name].map(f));
  return Object.fromEntries(RUNS.map((name) => [name, { ms: med(name, (r) => r.ms), cpu: med(name, (r) => r.cpu) / mib }]));
}

// perf on the web process around one pane run of each kind.
async function profile(app, dir, mib) {
  mkdirSync(PROFILE, { recursive: true });
  // The kernel keeps 15 characters of a name.
  const web = family(app.appPid).find((p) => "WebKitWebProcess".startsWith(processName(p)));
  if (!web) throw new Error("no web process to profile");
  for (const kind of KINDS) {
    const { file, total } = writeOutput(dir, mib, kind === "coloured");
    const out = join(PROFILE, `${kind}.data`);
    const perf = spawn("perf", ["record", "-g", "-k", "1", "-F", "999", "-p", String(web), "-o", out], { stdio: "ignore" });
    await new Promise((r) => setTimeout(r, 500)); // perf attached
    await runPane(app, file, total);
    perf.kill("SIGINT");
    await waitFor(() => perf.exitCode !== null || perf.signalCode !== null, { timeout: 60000, what: `perf for ${kind} ending` });
    console.log(`profile of a ${mib} MiB ${kind} pane run: ${out}`);
  }
}

test("coloured output against plain output, in the real window", { timeout: 3600000 }, async () => {
  const dir = mkdtempSync(join(tmpdir(), "ulvaro-colour-"));
  const lines = [];
  // The script engine writes what it compiles where perf can name it.
  const app = await App.launch({ env: PROFILE ? { JSC_useJITDump: "1", JSC_jitDumpDirectory: PROFILE } : {} });
  try {
    await waitFor(() => app.execute("return Object.keys(window.__ulvaroInspect.sessions.getState().sessions).length === 1"), {
      what: "the first shell",
    });
    // One small pass of each run before anything is timed; gives the pane's size.
    const warm = writeOutput(dir, 4, true);
    const size = await runPane(app, warm.file, warm.total);
    await runLocal(app, warm.total, true, size);
    for (const mib of SIZES) {
      console.log(`${mib} MiB...`);
      const r = await rounds(app, dir, mib, size);
      const p = r["plain pane"], c = r["coloured pane"];
      lines.push(`${String(mib).padStart(3)} MiB: coloured pane ${c.ms.toFixed(0)} ms, plain pane ${p.ms.toFixed(0)} ms, ratio ${(c.ms / p.ms).toFixed(2)}; ` +
        `CPU per MiB: coloured pane ${c.cpu.toFixed(3)} s, from memory ${r["coloured memory"].cpu.toFixed(3)} s, ratio ${(c.cpu / r["coloured memory"].cpu).toFixed(2)}; ` +
        `plain pane ${p.cpu.toFixed(3)} s, from memory ${r["plain memory"].cpu.toFixed(3)} s, ratio ${(p.cpu / r["plain memory"].cpu).toFixed(2)}; ` +
        `from memory coloured ${r["coloured memory"].ms.toFixed(0)} ms, plain ${r["plain memory"].ms.toFixed(0)} ms (medians of ${ROUNDS}; ${size.cols}x${size.rows})`);
    }
    if (PROFILE && SIZES.length) await profile(app, dir, SIZES[0]);
  } finally {
    await app.close();
    removeQuietly(dir);
  }
  for (const l of lines) console.log(l);
});
