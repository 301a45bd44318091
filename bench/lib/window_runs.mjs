// Page runs shared by the window benchmarks: output files, one `cat` in a new
// pane until its widget has drawn it all, and the same bytes written from
// memory to a widget of the pane's size.
import { createHash } from "node:crypto";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { waitFor } from "../../tests/e2e/lib/driver.mjs";
import { INSTALL_TAP, TAP_HASH } from "../../tests/e2e/lib/tap.mjs";

export const MIB = 1024 * 1024;

// 80-byte numbered lines ending CR LF, plain or with a colour change every
// few characters; the page builds the same bytes itself.
export const MAKE_OUTPUT = `(total, sgr) => {
  const out = new Uint8Array(total);
  const body = " the quick brown fox jumps over the lazy dog 0123456789 ABCDEFGHIJKLM";
  let at = 0;
  const put = (s) => { for (let k = 0; k < s.length && at < total; k++) out[at++] = s.charCodeAt(k); };
  for (let i = 0; at < total; i++) {
    const head = String(i).padStart(8, "0");
    if (!sgr) { put(head + body + "\\r\\n"); continue; }
    put(head);
    for (let w = 0; w < body.length; w += 6) put("\\x1b[" + (i + w) % 2 + ";" + (31 + (i + w) % 7) + "m" + body.slice(w, w + 6));
    put("\\x1b[0m\\r\\n");
  }
  return out;
}`;

// The page's flow control, for the widget that writes from memory.
export const WRITE_FROM_MEMORY = `async (term, bytes) => {
  const HIGH = 16 * 1024 * 1024, LOW = 8 * 1024 * 1024;
  let unparsed = 0, wake = null;
  for (let at = 0; at < bytes.length; at += 32768) {
    const piece = bytes.subarray(at, Math.min(bytes.length, at + 32768));
    unparsed += piece.length;
    term.write(piece, () => { unparsed -= piece.length; if (wake && unparsed <= LOW) { wake(); wake = null; } });
    if (unparsed > HIGH) await new Promise((r) => (wake = r));
  }
  await new Promise((r) => term.write("", r));
}`;

// Page script: waits, a frame at a time, until the widget's rows on the
// screen hold what its buffer shows, so that a run ends with its last output
// drawn, not merely parsed. The GPU renderer's rows cannot be read: with it,
// one frame.
export const UNTIL_SHOWN = `async (term) => {
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  const rows = term.element.querySelector(".xterm-rows");
  const shown = () => {
    const b = term.buffer.active;
    for (let y = 0; y < term.rows; y++) {
      const text = (rows.children[y]?.textContent ?? "").replace(/\\u00a0/g, " ").trimEnd();
      if (text !== (b.getLine(b.viewportY + y)?.translateToString(true) ?? "").trimEnd()) return false;
    }
    return true;
  };
  const limit = performance.now() + 10000;
  do {
    await frame();
    if (performance.now() > limit) throw new Error("the last output was not drawn within 10 s");
  } while (rows && rows.children.length && !shown());
}`;

// Starts a page script that ends by calling done(result), and polls for the
// result: one driver request may not outlast the HTTP client's 300 s limit.
export async function runInPage(app, body, args) {
  await app.execute(
    `window.__benchResult = undefined;
     const done = (r) => { window.__benchResult = r; };
     const fail = (e) => { window.__benchResult = { error: String(e && e.message ? e.message + "\\n" + e.stack : e) }; };
     (async function () { ${body} }).apply(null, arguments).catch(fail);`,
    args,
  );
  const r = await waitFor(() => app.execute("return window.__benchResult"), {
    timeout: Number(process.env.ULVARO_BENCH_STEP_TIMEOUT ?? 600000),
    interval: 200,
    what: "the page measurement",
  }).catch(async (e) => {
    throw new Error(`${e.message}; progress ${JSON.stringify(await app.execute("return window.__benchProgress ?? null"))}`);
  });
  if (r.error) throw new Error(r.error);
  return r;
}

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// One `cat` of the file in a new pane, until its widget has parsed it all and drawn the last of it.
export function runPane(app, file, total) {
  return runInPage(app,
    `const [file, total] = arguments;
     ${INSTALL_TAP}
     const layout = i.layout.getState();
     // The bytes are checked from a copy kept in a buffer made before the
     // clock starts, as the run from memory makes its bytes beforehand.
     window.__tapRoom = new Uint8Array(total).fill(1);
     const start = performance.now();
     // Timed from the first byte the widget is given: the shell's start is not output.
     window.__tapEvery = true;
     layout.addProfileTab("bench", "sh", ["-c", "stty -opost; cat '" + file + "'; exec sleep 600"]);
     const tab = i.layout.getState().tabs.at(-1);
     const paneId = tab.activePaneId;
     let term = null;
     while (!(term = i.paneTerminal(paneId)) || !term.__tap) await new Promise((r) => setTimeout(r, 1));
     window.__tapEvery = false;
     const tap = term.__tap;
     while (tap.parsed < total) {
       window.__benchProgress = { parsed: tap.parsed, given: tap.given };
       await new Promise((r) => setTimeout(r, 5));
     }
     await (${UNTIL_SHOWN})(term);
     const ms = performance.now() - tap.first;
     const startMs = tap.first - start;
     const { received, hash } = await (${TAP_HASH})(tap);
     const rect = term.element.parentElement.getBoundingClientRect();
     term.__tap = undefined;
     const result = { ms, startMs, received, hash, cols: term.cols, rows: term.rows, width: rect.width, height: rect.height,
                      webgl: i.perf.getState().webglContexts > 0 };
     i.layout.getState().closeTab(tab.id);
     done(result);`,
    [file, total],
  );
}

// The same bytes written from memory to a widget of the pane's size.
export function runLocal(app, total, sgr, pane) {
  return runInPage(app,
    `const [total, sgr, size] = arguments;
     const i = window.__ulvaroInspect;
     const bytes = (${MAKE_OUTPUT})(total, sgr);
     const config = i.config.getState().config;
     const host = document.createElement("div");
     host.style.cssText = "position:fixed;left:0;top:0;z-index:99;width:" + size.width + "px;height:" + size.height + "px";
     document.body.appendChild(host);
     const term = new i.Terminal({ fontSize: config.fontSize, fontFamily: config.fontFamily, scrollback: config.scrollback,
                                   cols: size.cols, rows: size.rows, allowTransparency: true });
     term.open(host);
     // What a pane does to its widget besides its options.
     i.announceScrollOncePerTask?.(term);
     i.drawFloodsAtScreenPace?.(term);
     i.foldEmptySelectionRedraws?.(term);
     let gpu = false;
     // The panes' renderer: the GPU one unless WebGL is a software rasteriser.
     if (!(await i.softwareRasteriser())) try { term.loadAddon(new (await i.loadWebglAddon())(true)); gpu = true; } catch {}
     const start = performance.now();
     await (${WRITE_FROM_MEMORY})(term, bytes);
     await (${UNTIL_SHOWN})(term);
     const ms = performance.now() - start;
     term.dispose();
     host.remove();
     done({ ms, gpu });`,
    [total, sgr, pane],
  );
}

export function writeOutput(dir, mib, sgr) {
  const total = mib * MIB;
  const file = join(dir, `output-${mib}-${sgr ? "sgr" : "ascii"}.txt`);
  const bytes = eval(MAKE_OUTPUT)(total, sgr);
  writeFileSync(file, bytes);
  return { file, total, expected: createHash("sha256").update(bytes).digest("hex") };
}

