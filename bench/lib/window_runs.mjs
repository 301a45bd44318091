// Page runs shared by the window benchmarks: output files, one `cat` in a new
// pane and the same bytes written from memory to a widget of the pane's size,
// each timed until the X server shows its last bytes.
import { spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { BUILD_DIR, waitFor } from "../../tests/e2e/lib/driver.mjs";
import { INSTALL_TAP, TAP_HASH } from "../../tests/e2e/lib/tap.mjs";

export const MIB = 1024 * 1024;

// The last line of every output: cells of a background that neither the
// coloured lines (foregrounds 31-37 only) nor the page's theme or chrome use,
// so its pixels on the screen say that the run's last bytes are shown.
export const MARKER = { rgb: [255, 0, 255], cells: 16 };

// 80-byte numbered lines ending CR LF, plain or with a colour change every
// few characters, then the marker line (CAN first: the cut last line may end
// inside an escape sequence); the page builds the same bytes itself.
export const MAKE_OUTPUT = `(total, sgr) => {
  const out = new Uint8Array(total);
  const body = " the quick brown fox jumps over the lazy dog 0123456789 ABCDEFGHIJKLM";
  const marker = "\\x18\\x1b[0m\\r\\n\\x1b[48;2;${MARKER.rgb.join(";")}m" +
    " ".repeat(${MARKER.cells}) + "\\x1b[0m";
  let at = 0, end = total - marker.length;
  const put = (s) => { for (let k = 0; k < s.length && at < end; k++) out[at++] = s.charCodeAt(k); };
  for (let i = 0; at < end; i++) {
    const head = String(i).padStart(8, "0");
    if (!sgr) { put(head + body + "\\r\\n"); continue; }
    put(head);
    for (let w = 0; w < body.length; w += 6) put("\\x1b[" + (i + w) % 2 + ";" + (31 + (i + w) % 7) + "m" + body.slice(w, w + 6));
    put("\\x1b[0m\\r\\n");
  }
  end = total;
  put(marker);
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
// screen hold what its buffer shows: a run's check that its last output was
// drawn as parsed, taken after its timing. The GPU renderer's rows cannot be
// read: with it, one frame.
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

// Page script: where a widget's cells are in the page, and a cell's size.
const CELLS_BOX = `(term) => {
  const s = term.element.querySelector(".xterm-screen").getBoundingClientRect();
  return { x: s.x, y: s.y, width: s.width, height: s.height, cell: { w: s.width / term.cols, h: s.height / term.rows } };
}`;

const PROBE = join(BUILD_DIR ?? ".", "bench", "bench_x_probe");
const STEP_TIMEOUT_MS = Number(process.env.ULVARO_BENCH_STEP_TIMEOUT ?? 600000);

// CLOCK_MONOTONIC, the clock bench_x_probe prints, in ms.
const monotonicMs = () => Number(process.hrtime.bigint()) / 1e6;

// What to add to the page's clock (performance.now) to read CLOCK_MONOTONIC:
// from the shortest of a few round trips, within half of it.
async function pageClockOffset(app) {
  let best = null;
  for (let k = 0; k < 5; k++) {
    const before = monotonicMs();
    const page = await app.execute("return performance.now()");
    const after = monotonicMs();
    if (!best || after - before < best.trip) best = { trip: after - before, offset: (before + after) / 2 - page };
  }
  return best.offset;
}

// bench_x_probe watching a screen rectangle for the marker line; resolves
// once the rectangle is clear of it. shown() then gives the CLOCK_MONOTONIC
// ms at which the marker showed there.
async function watchMarker(rect, cell) {
  // Half the marker's cells: its line drawn, not a stray pixel.
  const pixels = Math.floor((MARKER.cells * cell.w * cell.h) / 2);
  const hex = MARKER.rgb.map((v) => v.toString(16).padStart(2, "0")).join("");
  const probe = spawn(PROBE, ["colour", ...rect, STEP_TIMEOUT_MS, hex, pixels].map(String), { stdio: ["ignore", "pipe", "inherit"] });
  let out = "";
  probe.stdout.on("data", (d) => (out += d));
  probe.once("error", (e) => (out += `${e.message}\n`));
  const exited = new Promise((r) => probe.once("close", r));
  await waitFor(() => out.includes("\n") || probe.exitCode !== null, {
    timeout: 60000,
    interval: 5,
    what: `the probe seeing ${rect} clear of the marker`,
  });
  if (!out.startsWith("ready\n")) {
    probe.kill();
    throw new Error(`the probe at ${rect}: ${out.trim() || "no answer"}`);
  }
  return {
    shown: () =>
      exited.then((code) => {
        const answer = out.split("\n")[1];
        if (code !== 0 || !Number.isFinite(Number(answer))) throw new Error(`the marker on the screen at ${rect}: ${answer || `exit ${code}`}`);
        return Number(answer);
      }),
    stop: () => probe.exitCode === null && probe.kill(),
  };
}

// A page run timed until the X server shows its last bytes: the probe watches
// `area` (page coordinates) from before the run starts; the run's result
// carries `first`, the page clock of its first byte, and `screen`, its
// widget's CELLS_BOX. The page keeps the widget until the probe has answered,
// then window.__benchCleanup removes it.
async function untilMarkerShown(app, area, run) {
  const win = await app.windowRect();
  const rect = [Math.floor(win.x + area.x), Math.floor(win.y + area.y), Math.ceil(area.width), Math.ceil(area.height)];
  const probe = await watchMarker(rect, area.cell);
  try {
    const offset = await pageClockOffset(app);
    const r = await run();
    const s = r.screen;
    if (s.x < area.x - 1 || s.x + MARKER.cells * s.cell.w > area.x + area.width + 1 || s.y < area.y - 1 || s.y + s.height > area.y + area.height + 1)
      throw new Error(`the run's cells at ${JSON.stringify(s)} are not where the probe looks (${JSON.stringify(area)})`);
    const shown = await probe.shown();
    const ms = shown - (r.first + offset);
    if (!(ms > 0)) throw new Error(`the marker showed ${-ms} ms before the run's first byte`);
    return { ...r, ms };
  } finally {
    probe.stop();
    await app.execute("window.__benchCleanup?.(); window.__benchCleanup = undefined;");
  }
}

// The marker's columns of a widget's cells, a little wider.
const markerArea = (box, spare) => ({ ...box, width: Math.min(box.width, (MARKER.cells + spare) * box.cell.w) });

// One `cat` of the file in a new pane, from the first byte its widget is
// given until the X server shows the last; then the checks that its widget
// parsed every byte of the file and drew the last screenful.
export async function runPane(app, file, total) {
  // The new tab's pane takes the active pane's place.
  const box = await app.execute(
    `const i = window.__ulvaroInspect, s = i.layout.getState();
     return (${CELLS_BOX})(i.paneTerminal(s.tabs.find((t) => t.id === s.activeTabId).activePaneId));`,
  );
  return untilMarkerShown(app, markerArea(box, 2), () => runInPage(app,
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
     const startMs = tap.first - start;
     const { received, hash } = await (${TAP_HASH})(tap);
     const rect = term.element.parentElement.getBoundingClientRect();
     term.__tap = undefined;
     const result = { first: tap.first, startMs, received, hash, cols: term.cols, rows: term.rows, width: rect.width, height: rect.height,
                      screen: (${CELLS_BOX})(term), webgl: i.perf.getState().webglContexts > 0 };
     window.__benchCleanup = () => i.layout.getState().closeTab(tab.id);
     done(result);`,
    [file, total],
  ));
}

// The same bytes written from memory to a widget of the pane's size at the
// page's top left, timed and checked as a pane run.
export function runLocal(app, total, sgr, pane) {
  // Its cells start within a few cells of the top left, as the pane's do in theirs.
  const area = markerArea({ x: 0, y: 0, width: pane.width, height: pane.height, cell: pane.screen.cell }, 8);
  return untilMarkerShown(app, area, () => runInPage(app,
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
     window.__benchCleanup = () => { term.dispose(); host.remove(); };
     done({ first: start, gpu, screen: (${CELLS_BOX})(term) });`,
    [total, sgr, pane],
  ));
}

export function writeOutput(dir, mib, sgr) {
  const total = mib * MIB;
  const file = join(dir, `output-${mib}-${sgr ? "sgr" : "ascii"}.txt`);
  const bytes = eval(MAKE_OUTPUT)(total, sgr);
  writeFileSync(file, bytes);
  return { file, total, expected: createHash("sha256").update(bytes).digest("hex") };
}

