// Render throughput of a terminal pane in the real window: the time for the page
// to receive 64 MiB of shell output through the session's channel and draw it,
// next to the same widget (same options and renderer, same page) writing the
// same bytes from a local buffer. Also prints the key-to-echo delays the page
// recorded while keys were typed into a shell.
// With ULVARO_BENCH_BLOCKS=1 it also writes the bytes locally through a pane's
// command-mark parser into an open command block, against the plain widget.
// Run under the end-to-end runner, which supplies the display:
//   tests/e2e/run <build-dir> bench/render_throughput.mjs
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { App, waitFor } from "../tests/e2e/lib/driver.mjs";

const MIB = 1024 * 1024;
const TOTAL = Number(process.env.ULVARO_BENCH_MIB ?? 64) * MIB;
const KEYS = Number(process.env.ULVARO_BENCH_KEYS ?? 100);
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

// 80-byte numbered lines ending CR LF; the page builds the same bytes itself.
const MAKE_OUTPUT = `(total) => {
  const out = new Uint8Array(total);
  const body = " the quick brown fox jumps over the lazy dog 0123456789 ABCDEFGHIJKLM\\r\\n";
  let at = 0;
  for (let i = 0; at < total; i++) {
    const line = String(i).padStart(8, "0") + body;
    for (let k = 0; k < line.length && at < total; k++) out[at++] = line.charCodeAt(k);
  }
  return out;
}`;

// Starts a page script that ends by calling done(result), and polls for the
// result: one driver request may not outlast the HTTP client's 300 s limit.
async function runInPage(app, body, args) {
  await app.execute(
    `window.__benchResult = undefined;
     const done = (r) => { window.__benchResult = r; };
     (function () { ${body} }).apply(null, arguments);`,
    args,
  );
  return waitFor(() => app.execute("return window.__benchResult"), { timeout: 1800000, interval: 500, what: "the page measurement" });
}

function percentiles(samples) {
  const s = Float64Array.from(samples).sort();
  const at = (p) => (s.length ? s[Math.min(s.length - 1, Math.floor(p * s.length))] : NaN);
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
     const once = (marked) => new Promise((resolve) => {
       const host = document.createElement("div");
       host.style.cssText = "position:fixed;left:0;top:0;z-index:99;width:" + size.width + "px;height:" + size.height + "px";
       document.body.appendChild(host);
       const term = new i.Terminal({ fontSize: config.fontSize, fontFamily: config.fontFamily, scrollback: config.scrollback,
                                     cols: size.cols, rows: size.rows, allowTransparency: true, allowProposedApi: true });
       term.open(host);
       try { term.loadAddon(new i.WebglAddon()); } catch {}
       const paneId = "bench-" + Math.random();
       const pane = i.createPaneCommands({ paneId, terminal: () => term, isActive: () => true, shell: () => "sh", send: () => {} });
       const decoder = new TextDecoder("utf-8");
       if (marked) pane.onOutputText("\x1b]133;C;command=cat output.txt\x07");
       const start = performance.now();
       for (let at = 0; at < total; at += 32768) {
         const chunk = bytes.subarray(at, Math.min(total, at + 32768));
         if (marked) pane.onOutputText(decoder.decode(chunk, { stream: true }));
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

test("render throughput and key-to-echo", { timeout: 3600000 }, async () => {
  const dir = mkdtempSync(join(tmpdir(), "ulvaro-bench-"));
  const file = join(dir, "output.txt");
  writeFileSync(file, eval(MAKE_OUTPUT)(TOTAL));
  const app = await App.launch();
  try {
    await waitFor(() => app.execute("return Object.keys(window.__ulvaroInspect.sessions.getState().sessions).length === 1"), {
      what: "the first shell",
    });

    // Key-to-echo: one key per WebDriver call into the first tab's shell.
    const pane = await app.execute("const s = window.__ulvaroInspect.layout.getState(); return s.tabs[0].activePaneId;");
    const box = await app.post("/element", { using: "css selector", value: `.pane-shell[data-pane-id="${pane}"] .xterm-helper-textarea` });
    await app.execute("window.__ulvaroInspect.perf.setState({ keyLatencies: [], lastKeyAt: null });");
    for (let i = 0; i < KEYS; i++) {
      await app.post(`/element/${box[ELEMENT]}/value`, { text: "x" });
      await waitFor(() => app.execute("return window.__ulvaroInspect.perf.getState().lastKeyAt === null"), { interval: 5, what: "the echo" });
    }
    const latencies = await app.execute("return window.__ulvaroInspect.perf.getState().keyLatencies;");

    // Through the channel: a tab whose program prints the file with output processing off.
    const channel = await runInPage(app,
      `const [file, total] = arguments;
       const i = window.__ulvaroInspect;
       const start = performance.now();
       const base = i.perf.getState().ipcBytes;
       i.layout.getState().addProfileTab("bench", "sh", ["-c", "stty -opost; cat '" + file + "'; exec sleep 600"]);
       const paneId = i.layout.getState().tabs.at(-1).activePaneId;
       const poll = () => {
         if (i.perf.getState().ipcBytes - base < total) return setTimeout(poll, 5);
         i.paneTerminal(paneId).write("", () => requestAnimationFrame(() => {
           const t = i.paneTerminal(paneId);
           const rect = t.element.parentElement.getBoundingClientRect();
           done({ ms: performance.now() - start, cols: t.cols, rows: t.rows, width: rect.width, height: rect.height,
                  webgl: i.perf.getState().webglContexts });
         }));
       };
       poll();`,
      [file, TOTAL],
    );

    // Local: the same widget class, options and renderer in a box of the same size.
    const local = await runInPage(app,
      `const [total, size] = arguments;
       const make = ${MAKE_OUTPUT};
       const i = window.__ulvaroInspect;
       const bytes = make(total);
       const config = i.config.getState().config;
       const host = document.createElement("div");
       host.style.cssText = "position:fixed;left:0;top:0;z-index:99;width:" + size.width + "px;height:" + size.height + "px";
       document.body.appendChild(host);
       const term = new i.Terminal({ fontSize: config.fontSize, fontFamily: config.fontFamily, scrollback: config.scrollback,
                                     cols: size.cols, rows: size.rows, allowTransparency: true });
       term.open(host);
       let gpu = false;
       try { term.loadAddon(new i.WebglAddon()); gpu = true; } catch {}
       const start = performance.now();
       for (let at = 0; at < total; at += 32768) term.write(bytes.subarray(at, Math.min(total, at + 32768)));
       term.write("", () => requestAnimationFrame(() => {
         const ms = performance.now() - start;
         term.dispose();
         host.remove();
         done({ ms, gpu });
       }));`,
      [TOTAL, channel],
    );

    const blocks = process.env.ULVARO_BENCH_BLOCKS ? await runBlocks(app, TOTAL, channel) : null;

    const mb = TOTAL / 1e6;
    const { p50, p99 } = percentiles(latencies);
    console.log(`output: ${TOTAL / MIB} MiB, pane ${channel.cols}x${channel.rows}, GPU renderer: pane ${channel.webgl > 0}, local ${local.gpu}`);
    console.log(`through the channel: ${channel.ms.toFixed(0)} ms (${(mb / (channel.ms / 1000)).toFixed(1)} MB/s)`);
    console.log(`local buffer:        ${local.ms.toFixed(0)} ms (${(mb / (local.ms / 1000)).toFixed(1)} MB/s)`);
    console.log(`ratio channel/local: ${(channel.ms / local.ms).toFixed(2)}`);
    if (blocks) {
      console.log(`local, plain widget:            ${blocks.plain.toFixed(0)} ms`);
      console.log(`local, marks parser and block:  ${blocks.marked.toFixed(0)} ms (block kept ${blocks.kept} characters)`);
      console.log(`ratio with/without parser and block output: ${(blocks.marked / blocks.plain).toFixed(2)}`);
    }
    console.log(`key-to-echo over ${latencies.length} keys: p50 ${p50.toFixed(2)} ms, p99 ${p99.toFixed(2)} ms`);
  } finally {
    await app.close();
    rmSync(dir, { recursive: true, force: true });
  }
});
