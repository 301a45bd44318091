// Terminal output at the pace of the screen, in the real window with real
// keys: every pane of the shown tab draws at once, a hidden tab's program
// waits without losing a byte, and Ctrl+C in a flood gives the prompt back.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { App, removeQuietly, waitFor } from "./lib/driver.mjs";
import { activateWindow, xdotool } from "./lib/devices.mjs";
import { activePaneId, click, focusedPane, inspect, layout, paneRect, paneText, sessions } from "./lib/page.mjs";
import { captureScreen, countPixels } from "./lib/screen.mjs";

const MIB = 1024 * 1024;
const typeKeys = (text) => xdotool("type", "--delay", "15", text);
const ipcBytes = (app) => inspect(app, "return i.perf.getState().ipcBytes;");
const isRed = (r, g, b) => r > 200 && g < 150 && b < 150;
const rssMib = (pid) => Number(/^VmRSS:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]) / 1024;

async function waitForLine(app, paneId, line, what, timeout = 20000) {
  const re = new RegExp(`^${line}$`, "m");
  return waitFor(async () => re.test((await paneText(app, paneId)) ?? ""), { what, timeout });
}

// A pane of the shown tab holding the keyboard, with a shell at its prompt.
async function readyPane(app, what) {
  const pane = await waitFor(async () => {
    const id = await activePaneId(app);
    return (await sessions(app)).some((s) => s.paneId === id) ? id : null;
  }, { what: `${what}: its shell` });
  await waitFor(async () => (await focusedPane(app)) === pane, { what: `${what}: the keyboard` });
  typeKeys("echo ready-$((6*7))\n");
  await waitForLine(app, pane, "ready-42", `${what}: typed keys reach its shell`);
  return pane;
}

let app;
const dir = mkdtempSync(join(tmpdir(), "ulvaro-flow-"));
before(async () => {
  app = await App.launch({ env: { SHELL: "/bin/sh", ENV: "", PS1: "$ " } });
  await waitFor(async () => (await sessions(app)).length === 1, { what: "the first shell" });
  await activateWindow(app);
});
after(async () => {
  await app?.close();
  removeQuietly(dir);
});

test("a pane left by a split keeps drawing its output at once", async () => {
  const first = await readyPane(app, "the first pane");
  const go = join(dir, "go-split");
  // The output comes only once the split stands, however slow the machine.
  typeKeys(`echo wai""ting; while [ ! -e ${go} ]; do sleep 0.05; done; printf '\\033[41m%30s\\033[0m\\n' ''; echo do""ne\n`);
  await waitForLine(app, first, "waiting", "the command running");
  await click(app, 'button[aria-label="Split right"]');
  const second = await readyPane(app, "the split's pane");
  assert.notEqual(second, first);
  writeFileSync(go, "");
  await waitForLine(app, first, "done", "the first pane shows its output without a click");
  const rect = await paneRect(app, first);
  await waitFor(() => countPixels(captureScreen(), rect, isRed) > 30 * 4 * 8, {
    timeout: 10000,
    interval: 200,
    what: "the first pane's output on the screen",
  });
  assert.equal(await activePaneId(app), second, "the split's pane is still the active one");
});

test("a hidden tab's program waits for its tab, and every byte shows when it is back", async () => {
  const lines = 600000; // 10 bytes a line as drawn: many times what the back end reads ahead
  const file = join(dir, "numbers.txt");
  writeFileSync(file, Array.from({ length: lines }, (_, k) => String(k).padStart(8, "0")).join("\n") + "\n");
  const go = join(dir, "go-hidden");
  const pidFile = join(dir, "cat.pid");
  const finished = join(dir, "finished");
  await click(app, 'button[aria-label="New tab"]');
  const pane = await readyPane(app, "the new tab's pane");
  const tabId = (await layout(app)).activeTabId;
  typeKeys(`echo wai""ting; while [ ! -e ${go} ]; do sleep 0.05; done; sh -c 'echo $$ > ${pidFile}; exec cat ${file}'; touch ${finished}\n`);
  await waitForLine(app, pane, "waiting", "the command running");
  await click(app, 'button[aria-label="New tab"]');
  await readyPane(app, "the tab in front");
  const before = await ipcBytes(app);
  writeFileSync(go, "");
  const pid = await waitFor(() => existsSync(pidFile) && readFileSync(pidFile, "utf8").trim(), { what: "cat started" });
  // Held back: cat sleeps in its write, since its output is no longer read.
  const wchan = () => {
    try {
      return readFileSync(`/proc/${pid}/wchan`, "utf8");
    } catch {
      return "gone";
    }
  };
  await waitFor(() => wchan() === "wait_woken" || existsSync(finished), { what: "cat waiting in its write while its tab is hidden" });
  const delivered = (await ipcBytes(app)) - before;
  assert.ok(delivered <= 1.5 * MIB, `a hidden pane took ${delivered} bytes`);
  assert.ok(!existsSync(finished), "cat finished while its tab was hidden");

  await inspect(app, "i.layout.getState().setActiveTab(args[0]);", [tabId]);
  await waitFor(() => existsSync(finished), { timeout: 60000, what: "cat to finish once its tab shows" });
  await waitForLine(app, pane, String(lines - 1).padStart(8, "0"), "the last line drawn", 60000);
  // Every line reached the widget, once and in order.
  const gaps = await inspect(
    app,
    `const t = i.paneTerminal(args[0]); const b = t.buffer.active; let last = -1, gaps = 0;
     for (let y = 0; y < b.length; y++) {
       const s = b.getLine(y)?.translateToString(true) ?? "";
       if (!/^\\d{8}$/.test(s)) continue;
       const n = Number(s); if (last >= 0 && n !== last + 1) gaps++; last = n;
     }
     return { gaps, last };`,
    [pane],
  );
  assert.deepEqual(gaps, { gaps: 0, last: lines - 1 });
});

test("Ctrl+C in a flood gives the next command's output at once, and the flood leaves nothing behind", async () => {
  await click(app, 'button[aria-label="New tab"]');
  const pane = await readyPane(app, "the flood's pane");
  const start = await ipcBytes(app);
  const rssBefore = rssMib(app.appPid);
  typeKeys("base64 /dev/urandom\n");
  await waitFor(async () => (await ipcBytes(app)) - start > 24 * MIB, { timeout: 120000, what: "the flood under way" });
  // The window's own process hands the output on and keeps none of it.
  const grown = rssMib(app.appPid) - rssBefore;
  assert.ok(grown < 16, `the window process grew by ${grown.toFixed(1)} MiB while 24 MiB passed through it`);
  const atInterrupt = await ipcBytes(app);
  xdotool("key", "ctrl+c");
  typeKeys("echo after-$((6*7))\n");
  await waitForLine(app, pane, "after-42", "the next command's output after Ctrl+C");
  const late = (await ipcBytes(app)) - atInterrupt;
  // What the back end had read ahead: about a tenth of a second of drawing,
  // never more than its bound for one session.
  assert.ok(late <= 8 * MIB, `${late} bytes of the flood came after Ctrl+C`);
});
