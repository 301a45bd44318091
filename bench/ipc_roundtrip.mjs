// Round-trip latency of one trivial command (ai_prepare_prompt) through the
// real window shell (page → script message → dispatcher → reply, timed in the
// page) next to the same call through ulvaro-headless (timed here).
// Run under the end-to-end runner, which supplies the display:
//   tests/e2e/run <build-dir> bench/ipc_roundtrip.mjs
import { spawn } from "node:child_process";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { test } from "node:test";
import { App, BUILD_DIR } from "../tests/e2e/lib/driver.mjs";

const CALLS = Number(process.env.ULVARO_BENCH_CALLS ?? 10000);
const ARGS = { adapterId: "claude", prompt: "  hello  " };

function percentiles(samples) {
  const s = Float64Array.from(samples).sort();
  const at = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
  return { p50: at(0.5), p99: at(0.99) };
}

async function headless() {
  const child = spawn(join(BUILD_DIR, "ulvaro-headless"), [], { stdio: ["pipe", "pipe", "ignore"] });
  const lines = createInterface({ input: child.stdout });
  const waiting = new Map();
  lines.on("line", (line) => {
    const msg = JSON.parse(line);
    waiting.get(msg.id)?.(msg);
    waiting.delete(msg.id);
  });
  const call = (id) =>
    new Promise((resolve) => {
      waiting.set(id, resolve);
      child.stdin.write(JSON.stringify({ id, cmd: "ai_prepare_prompt", args: ARGS }) + "\n");
    });
  const first = await call(0);
  if (first.ok !== "hello") throw new Error(`headless answered ${JSON.stringify(first)}`);
  const samples = [];
  for (let i = 1; i <= CALLS; ++i) {
    const t0 = process.hrtime.bigint();
    await call(i);
    samples.push(Number(process.hrtime.bigint() - t0) / 1000);
  }
  child.stdin.end();
  child.kill();
  return percentiles(samples);
}

async function windowShell() {
  const app = await App.launch();
  try {
    await app.setScriptTimeout(600000);
    const samples = await app.executeAsync(
      `const [n, args, done] = arguments;
       const ipc = window.webkit.messageHandlers.ipc, key = window.__ULVARO_IPC__.key;
       (async () => {
         // The page clock ticks in whole milliseconds, so each sample is the
         // mean of a block of sequential calls.
         const out = [], block = 20;
         for (let i = 0; i < n; i += block) {
           const t0 = performance.now();
           for (let j = 0; j < block; ++j) {
             const text = JSON.stringify({ id: i + j, cmd: "ai_prepare_prompt", args, key });
             const reply = JSON.parse(await ipc.postMessage(text));
             if (reply.ok !== "hello") { done(JSON.stringify(reply)); return; }
           }
           out.push(((performance.now() - t0) * 1000) / block);
         }
         done(out);
       })();`,
      [CALLS, ARGS],
    );
    if (!Array.isArray(samples)) throw new Error(`window shell answered ${samples}`);
    return percentiles(samples);
  } finally {
    await app.close();
  }
}

test("ipc round trip", { timeout: 600000 }, async () => {
  const h = await headless();
  const w = await windowShell();
  const f = (v) => `${v.toFixed(1)} µs`;
  console.log(`calls: ${CALLS} each`);
  console.log(`ulvaro-headless: p50 ${f(h.p50)}  p99 ${f(h.p99)}`);
  console.log("(window shell samples: means of 20-call blocks; the page clock has 1 ms steps)");
  console.log(`window shell:    p50 ${f(w.p50)}  p99 ${f(w.p99)}`);
  console.log(`ratio window/headless: p50 ${(w.p50 / h.p50).toFixed(2)}  p99 ${(w.p99 / h.p99).toFixed(2)}`);
});
