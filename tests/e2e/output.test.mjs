// Terminal output in the real window: what the screen shows after a line is
// printed, and a flood that must reach the widget whole.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { chmodSync, copyFileSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { APP, App, removeQuietly, waitFor } from "./lib/driver.mjs";
import { activateWindow, typeKeys, xdotool } from "./lib/devices.mjs";
import { paneRect } from "./lib/page.mjs";
import { captureScreen, countPixels } from "./lib/screen.mjs";
import { INSTALL_TAP, TAP_HASH } from "./lib/tap.mjs";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

async function firstPane(app) {
  await waitFor(() => app.execute("return Object.keys(window.__ulvaroInspect.sessions.getState().sessions).length === 1"), {
    what: "the first shell",
  });
  return app.execute("return window.__ulvaroInspect.layout.getState().tabs[0].activePaneId");
}

const isRed = (r, g, b) => r > 200 && g < 150 && b < 150;

for (const [mode, env] of [
  ["composited", {}],
  ["not composited", { WEBKIT_DISABLE_COMPOSITING_MODE: "1" }],
]) {
  test(`a freshly printed line is on the screen (${mode})`, async () => {
    const app = await App.launch({ env });
    try {
      const pane = await firstPane(app);
      // The GPU renderer, unless WebGL here is a software rasteriser and the widget draws itself.
      await waitFor(() => app.execute("const i = window.__ulvaroInspect; return i.softwareRasteriser().then((software) => software || i.perf.getState().webglContexts >= 1)"), {
        what: "the pane's renderer",
      });
      const rect = await paneRect(app, pane);
      assert.equal(countPixels(captureScreen(), rect, isRed), 0, "red before the line was printed");
      const box = await app.post("/element", { using: "css selector", value: `.terminal-box[data-pane-id="${pane}"] .xterm-helper-textarea` });
      // The typed command echoes uncoloured; only its output is a red bar.
      await app.post(`/element/${box[ELEMENT]}/value`, { text: "printf '\\033[41m%40s\\033[0m\\n' ''\uE007" });
      await waitFor(
        () => app.execute("return window.__ulvaroInspect.paneText(arguments[0]).includes(\"printf '\\\\033[41m\")", [pane]),
        { what: "the command in the buffer" },
      );
      // A red bar of 40 cells, once the screen shows the current frame.
      await waitFor(() => countPixels(captureScreen(), rect, isRed) > 40 * 4 * 8, {
        timeout: 10000,
        interval: 200,
        what: "the printed line on the screen",
      });
    } finally {
      await app.close();
    }
  });
}

test("the display's OpenGL renderer reaches the page after start-up; a software rasteriser keeps the widget's own renderer", async () => {
  const app = await App.launch();
  try {
    await firstPane(app);
    const told = await waitFor(
      () => app.execute("const n = window.__ULVARO_IPC__.glRenderer; return n === undefined ? null : { name: n };"),
      { what: "the renderer's name from the window shell" },
    );
    // Xvfb has no GPU: Mesa rasterises in software.
    assert.match(told.name, /llvmpipe|softpipe/);
    const state = await app.execute(
      "const i = window.__ulvaroInspect; return i.softwareRasteriser().then((software) => ({ software, contexts: i.perf.getState().webglContexts }));",
    );
    assert.deepEqual(state, { software: true, contexts: 0 });
  } finally {
    await app.close();
  }
});

test("the GPU renderer's code, loaded only when asked for, comes from the page's own files", async () => {
  const app = await App.launch();
  try {
    await firstPane(app);
    const drawn = await app.execute(
      `const i = window.__ulvaroInspect;
       return i.loadWebglAddon().then((Addon) => {
         const host = document.createElement("div");
         host.style.cssText = "position:fixed;left:0;top:0;width:300px;height:200px";
         document.body.appendChild(host);
         const term = new i.Terminal({ cols: 20, rows: 5 });
         term.open(host);
         term.loadAddon(new Addon(true));
         const canvas = !!host.querySelector("canvas");
         term.dispose();
         host.remove();
         return canvas;
       });`,
    );
    assert.equal(drawn, true, "the GPU renderer drew no canvas");
  } finally {
    await app.close();
  }
});

test("output reaching an idle pane is drawn in the task that parsed it, not a frame later", async (t) => {
  const app = await App.launch();
  try {
    const pane = await firstPane(app);
    const seen = await app.execute(
      `const term = window.__ulvaroInspect.paneTerminal(arguments[0]);
       const rows = term.element.querySelector(".xterm-rows");
       if (!rows) return null;
       term.options.cursorBlink = false;
       // A few frames with nothing drawn, then one write; whatever listens
       // after the pane's own hook sees what was drawn by then.
       return new Promise((r) => setTimeout(r, 200)).then(() => new Promise((resolve) => {
         const sub = term.onWriteParsed(() => {
           sub.dispose();
           resolve(rows.textContent.includes("drawn-at-once"));
         });
         term.write("drawn-at-once");
       }));`,
      [pane],
    );
    if (seen === null) return t.skip("the pane draws with the GPU renderer here");
    assert.equal(seen, true, "the parsed text was not drawn until a later frame");
  } finally {
    await app.close();
  }
});

// Page script: counts the deliveries of each kind from now on, in `window.__deliveries`.
const COUNT_DELIVERIES = `
  const b = window.__ULVARO_IPC__;
  window.__deliveries = { deliverFrames: 0, deliverLines: 0 };
  for (const name of ["deliverFrames", "deliverLines"]) {
    const deliver = b[name];
    b[name] = (...a) => (window.__deliveries[name]++, deliver(...a));
  }`;

// Through the page extension beside the program, and as text from a copy of
// the program that has none beside it.
for (const [how, deliveries, copy] of [
  ["as bytes through the page extension", "deliverFrames", false],
  ["as text without the extension", "deliverLines", true],
]) {
  test(`every byte value of a program's output reaches the pane's widget unchanged, in order (${how})`, async () => {
    const dir = mkdtempSync(join(tmpdir(), "ulvaro-output-"));
    let program;
    if (copy) {
      program = join(dir, "ulvaro");
      copyFileSync(APP, program);
      chmodSync(program, 0o755);
    }
    const app = await App.launch({ program });
    try {
      await firstPane(app);
      // 4 MiB of every byte value in a scrambled order, printed with output processing off.
      const bytes = Buffer.alloc(4 << 20);
      for (let k = 0, x = 7; k < bytes.length; k++) bytes[k] = x = (x * 181 + 97) & 0xff;
      const file = join(dir, "bytes.bin");
      writeFileSync(file, bytes);
      await app.execute(
        `${INSTALL_TAP}
         ${COUNT_DELIVERIES}
         window.__tapEvery = true;
         i.layout.getState().addProfileTab("bytes", "sh", ["-c", "stty raw -echo; cat '" + arguments[0] + "'; exec sleep 600"]);
         window.__outputPane = i.layout.getState().tabs.at(-1).activePaneId;`,
        [file],
      );
      await waitFor(() => app.execute("const t = window.__ulvaroInspect.paneTerminal(window.__outputPane); return !!(t && (window.__outputTap = t.__tap))"), {
        what: "the new pane's first output",
      });
      await waitFor(() => app.execute("return window.__outputTap.parsed >= arguments[0]", [bytes.length]), {
        timeout: 60000,
        what: "the widget to parse the whole output",
      });
      await app.execute(`(${TAP_HASH})(window.__outputTap).then((r) => (window.__outputHash = r));`);
      const got = await waitFor(() => app.execute("return window.__outputHash"), { what: "the hash of the received bytes" });
      assert.deepEqual(got, { received: bytes.length, hash: createHash("sha256").update(bytes).digest("hex") });
      const used = await app.execute("return window.__deliveries");
      assert.ok(used[deliveries] > 1, `the output came through ${deliveries}: ${JSON.stringify(used)}`);
      assert.equal(used.deliverFrames + used.deliverLines, used[deliveries], "one way only");
      // A reloaded page is a new document: its shells' output reaches it the same way.
      await app.execute("location.reload();");
      await waitFor(() => app.execute("return !!(window.__ulvaroInspect && window.__ULVARO_IPC__.deliverLines)"), { what: "the reloaded page" });
      await waitFor(() => app.execute("return Object.keys(window.__ulvaroInspect.sessions.getState().sessions).length >= 1"), {
        what: "the reloaded page's shells",
      });
      await app.execute(
        `${COUNT_DELIVERIES}
         const l = window.__ulvaroInspect.layout.getState();
         l.addProfileTab("again", "sh", ["-c", "echo reloaded-$((6*7)); exec sleep 600"]);
         window.__outputPane = window.__ulvaroInspect.layout.getState().tabs.at(-1).activePaneId;`,
      );
      await waitFor(() => app.execute(
        `const t = window.__ulvaroInspect.paneTerminal(window.__outputPane);
         if (!t) return false;
         const b = t.buffer.active;
         for (let y = 0; y < b.length; y++) if (b.getLine(y)?.translateToString(true) === "reloaded-42") return true;
         return false;`,
      ), { what: "a new shell's output after the reload" });
      const again = await app.execute("return window.__deliveries");
      assert.ok(again[deliveries] >= 1 && again.deliverFrames + again.deliverLines === again[deliveries], JSON.stringify(again));
    } finally {
      await app.close();
      removeQuietly(dir);
    }
  });
}

// Under a flood the pane draws fewer frames than the display shows; the
// flood's last screen must still be drawn whole, every row the buffer ends
// with, the colour changes' rows as well.
test("a coloured flood ends with its last screenful drawn, row for row as the buffer holds it", async (t) => {
  const app = await App.launch();
  try {
    const pane = await firstPane(app);
    const domRows = () =>
      app.execute(`const t = window.__ulvaroInspect.paneTerminal(arguments[0]); const rows = t.element.querySelector(".xterm-rows");
        if (!rows || rows.children.length === 0) return null;
        const b = t.buffer.active; const out = [];
        for (let y = 0; y < t.rows; y++)
          out.push([(rows.children[y]?.textContent ?? "").replace(/\\u00a0/g, " ").trimEnd(), (b.getLine(b.viewportY + y)?.translateToString(true) ?? "").trimEnd()]);
        return out;`, [pane]);
    await waitFor(() => app.execute("const i = window.__ulvaroInspect; return i.softwareRasteriser().then((software) => software || i.perf.getState().webglContexts >= 1)"), {
      what: "the pane's renderer",
    });
    if ((await domRows()) === null) return t.skip("the GPU renderer draws this pane: its rows cannot be read");
    await activateWindow(app);
    typeKeys("seq -f 'flood %g' 1 60000 | sed 's/[0-7]/\\x1b[3&m&/g'; echo flood-end\n");
    await waitFor(() => app.execute("return /^flood-end$/m.test(window.__ulvaroInspect.paneText(arguments[0]))", [pane]), {
      timeout: 60000,
      what: "the flood's end in the buffer",
    });
    const rows = await waitFor(async () => {
      const now = await domRows();
      return now.every(([shown, held]) => shown === held) ? now : null;
    }, { timeout: 10000, interval: 50, what: "the screen's rows drawn as the buffer holds them" });
    assert.ok(rows.some(([shown]) => shown === "flood 60000"), "the last line of the flood is on the screen");
  } finally {
    await app.close();
  }
});

test("after a burst of lines, the wheel scrolls back a few lines from the bottom and down to it again", async () => {
  const app = await App.launch();
  try {
    const pane = await firstPane(app);
    await activateWindow(app);
    const rect = await paneRect(app, pane);
    xdotool("mousemove", String(Math.round(rect.x + rect.width / 2)), String(Math.round(rect.y + rect.height / 2)));
    typeKeys("seq 1 3000\n");
    const at = () => app.execute("const b = window.__ulvaroInspect.paneTerminal(arguments[0]).buffer.active; return { y: b.viewportY, base: b.baseY, text: window.__ulvaroInspect.paneText(arguments[0]) };", [pane]);
    await waitFor(async () => /^3000$/m.test((await at()).text), { what: "the last line of seq" });
    const bottom = await at();
    assert.equal(bottom.y, bottom.base, "the pane follows the output to its end");
    xdotool("click", "--repeat", "3", "--delay", "50", "4");
    // A scroll bar left behind the output would throw the view far up instead.
    const up = await waitFor(async () => {
      const now = await at();
      return now.y < bottom.base ? now : null;
    }, { what: "the wheel to scroll the pane up" });
    assert.ok(bottom.base - up.y <= 30, `three wheel notches went up ${bottom.base - up.y} lines`);
    xdotool("click", "--repeat", "6", "--delay", "50", "5");
    await waitFor(async () => {
      const now = await at();
      return now.y === now.base;
    }, { what: "the wheel to scroll the pane back to the bottom" });
  } finally {
    await app.close();
  }
});
