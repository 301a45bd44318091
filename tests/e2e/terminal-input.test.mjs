// The terminal page as a user meets it, in the real window with real keys and
// pointer (xdotool through XTEST): where the keyboard goes after everyday
// actions, window keys that never reach the shell, links, the session's grid
// after a font change, the tab strip with many tabs, files dropped from the
// desktop, and the words naming this system's shell.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { App, BUILD_DIR, removeQuietly, waitFor } from "./lib/driver.mjs";
import { activateWindow, geometryOf, pressKey, typeKeys, windowOrigin, xdotool } from "./lib/devices.mjs";
import { activePaneId, click, find, focusedPane, inspect, paneText, sessions, typedReachesShell, waitForText } from "./lib/page.mjs";

async function launch(env = {}) {
  const app = await App.launch({ env });
  await waitFor(async () => (await sessions(app)).length === 1, { what: "the first shell" });
  await activateWindow(app);
  return app;
}

// One app for every step: each launch and close costs more than the steps.
let app;
const bin = mkdtempSync(join(tmpdir(), "ulvaro-input-"));
const opened = join(bin, "opened.txt");
const openedLines = () => (existsSync(opened) ? readFileSync(opened, "utf8").split("\n").filter(Boolean) : []);
before(async () => {
  // Stands in for the desktop's URL opener: records each call's arguments.
  writeFileSync(join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s|' "$@" >> '${opened}'\necho >> '${opened}'\n`);
  chmodSync(join(bin, "xdg-open"), 0o755);
  // A drag source takes the focus when it opens; the window must stay.
  mkdirSync(join(bin, "data", "Ulvaro"), { recursive: true });
  writeFileSync(join(bin, "data", "Ulvaro", "config.json"), JSON.stringify({ quakeAutohide: false }));
  app = await launch({ PATH: `${bin}:${process.env.PATH}`, SHELL: "/bin/bash", XDG_DATA_HOME: join(bin, "data") });
});
after(async () => {
  await app?.close();
  removeQuietly(bin);
});

describe("platform words", () => {

  test("the default tab is titled by the login shell, which get_profiles lists first", async () => {
    assert.equal(await app.execute("return document.querySelector('.tab .tab-title').textContent"), "bash");
    assert.equal(await app.execute("return document.querySelector('.status-left').textContent"), "bash");
    const reply = await app.ipc("get_profiles");
    const names = reply.ok.map((p) => p.name);
    assert.deepEqual(reply.ok[0], { name: "bash", command: "/bin/bash", args: [], colorScheme: null, blocksEnabled: null });
    assert.ok(!names.includes("Windows PowerShell") && !names.includes("Command Prompt"));
    assert.equal(new Set(names).size, names.length);
    const listed = readFileSync("/etc/shells", "utf8").split("\n").filter((l) => l.startsWith("/") && existsSync(l));
    for (const p of reply.ok) assert.ok(p.command === "/bin/bash" || listed.includes(p.command), p.command);
  });
});

describe("focus after everyday actions", () => {

  test("a click on the pane's edge, outside the cell grid, leaves the keyboard with the widget", async () => {
    const pane = await activePaneId(app);
    const edge = await inspect(
      app,
      `const box = document.querySelector('.terminal-box[data-pane-id="' + args[0] + '"]'); const b = box.getBoundingClientRect();
       const g = box.querySelector(".xterm").getBoundingClientRect();
       return { x: b.left + 2, y: b.top + 2, outside: g.left > b.left + 2 && g.top > b.top + 2 };`,
      [pane],
    );
    assert.ok(edge.outside, "the box has an edge around the widget");
    const origin = windowOrigin();
    xdotool("mousemove", "--sync", String(Math.round(origin.x + edge.x)), String(Math.round(origin.y + edge.y)));
    xdotool("click", "1");
    await waitFor(async () => (await focusedPane(app)) === pane, { what: "the pane focused after the click on its edge" });
    await typedReachesShell(app, pane, "edge");
  });

  test("clicking a tab gives its pane the keyboard", async () => {
    const first = await activePaneId(app);
    await click(app, 'button[aria-label="New tab"]');
    await waitFor(async () => (await sessions(app)).length === 2, { what: "the second tab's shell" });
    await click(app, '.tab[aria-selected="false"]');
    await waitFor(async () => (await focusedPane(app)) === first, { what: "the first pane focused after the tab click" });
    await typedReachesShell(app, first, "tab");
  });

  test("Zoom and Restore keep the keyboard on the pane", async () => {
    await click(app, 'button[aria-label="Split right"]');
    const pane = await waitFor(async () => {
      const id = await activePaneId(app);
      return (await sessions(app)).some((s) => s.paneId === id) ? id : null;
    }, { what: "the split's shell" });
    for (const name of ["Zoom pane", "Restore pane"]) {
      await click(app, `.pane-shell[data-pane-id="${pane}"] button[aria-label="${name}"]`);
      await waitFor(async () => (await focusedPane(app)) === pane, { what: `the pane focused after ${name}` });
      await typedReachesShell(app, pane, name.split(" ")[0].toLowerCase());
    }
  });

  test("the multi-line paste dialog gives the keyboard back however it closes", async () => {
    const pane = await activePaneId(app);
    const paste = (text) =>
      inspect(
        app,
        `const dt = new DataTransfer(); dt.setData("text/plain", args[1]);
         const box = document.querySelector('.terminal-box[data-pane-id="' + args[0] + '"] textarea');
         box.dispatchEvent(new ClipboardEvent("paste", { clipboardData: dt, bubbles: true, cancelable: true }));`,
        [pane, text],
      );
    const dialogShown = (shown) =>
      waitFor(async () => (await app.execute("return !!document.querySelector('.dialog-content')")) === shown, {
        what: `the paste dialog ${shown ? "open" : "closed"}`,
      });

    await paste("echo one\necho two");
    await dialogShown(true);
    pressKey("Escape");
    await dialogShown(false);
    await waitFor(async () => (await focusedPane(app)) === pane, { what: "the pane focused after Escape" });
    await typedReachesShell(app, pane, "escaped");

    await paste("echo pasted-$((1+1))\necho second-$((2+2))\n");
    await dialogShown(true);
    await click(app, ".dialog-content .button-primary");
    await dialogShown(false);
    await waitFor(async () => (await focusedPane(app)) === pane, { what: "the pane focused after Paste text" });
    // The pasted lines wait in the shell's line; the Enter typed next runs them with it.
    await typedReachesShell(app, pane, "after-paste");
    await waitForText(app, pane, /^pasted-2\nsecond-4$/m, "both pasted lines run");
  });

  test("the rename field takes the keyboard; Enter applies, Escape cancels", async () => {
    const pane = await activePaneId(app);
    const rename = async () => {
      await click(app, `.pane-shell[data-pane-id="${pane}"] button[aria-label="Pane actions"]`);
      await click(app, '[role="menuitem"]:first-child');
      await waitFor(() => app.execute("return document.activeElement?.getAttribute('aria-label') === 'Pane name'"), {
        what: "the rename field focused",
      });
    };
    const title = () => app.execute(`return document.querySelector('.pane-shell[data-pane-id="${pane}"] .pane-title')?.textContent ?? null`);

    await rename();
    pressKey("ctrl+a");
    typeKeys("build");
    pressKey("Return");
    await waitFor(async () => (await title()) === "build", { what: "the new title" });
    await waitFor(async () => (await focusedPane(app)) === pane, { what: "the pane focused after Enter" });

    await rename();
    typeKeys("discarded");
    pressKey("Escape");
    await waitFor(async () => (await title()) === "build", { what: "the title unchanged after Escape" });
    assert.equal(await app.execute("return document.querySelector('.pane-rename')"), null);
    await typedReachesShell(app, pane, "renamed");
  });
});

describe("window keys", () => {

  test("Ctrl+Alt+Arrow moves between panes and never reaches the shell", async () => {
    const left = await activePaneId(app);
    await click(app, 'button[aria-label="Split right"]');
    const right = await waitFor(async () => {
      const id = await activePaneId(app);
      return id !== left && (await sessions(app)).some((s) => s.paneId === id) ? id : null;
    }, { what: "the right pane's shell" });
    await waitFor(async () => (await focusedPane(app)) === right, { what: "the right pane focused" });

    pressKey("ctrl+alt+Left");
    await waitFor(async () => (await activePaneId(app)) === left, { what: "the left pane active" });
    await waitFor(async () => (await focusedPane(app)) === left, { what: "the left pane focused" });
    pressKey("ctrl+alt+Right");
    await waitFor(async () => (await focusedPane(app)) === right, { what: "the right pane focused again" });
    // A key that reached the shell would stand before the command ("Decho").
    await typedReachesShell(app, right, "clean");
    assert.doesNotMatch(await paneText(app, right), /\[1;7|command not found/);
  });

  test("Ctrl+Shift+F12 toggles the performance overlay from inside a terminal", async () => {
    const shown = () => app.execute("return !document.querySelector('.performance-hud').hidden");
    assert.equal(await shown(), false);
    pressKey("ctrl+shift+F12");
    await waitFor(shown, { what: "the overlay shown" });
    // Frames are counted from its showing on.
    await waitFor(async () => /\d+ fps/.test(await app.execute("return document.querySelector('.performance-hud').textContent")), {
      what: "the overlay's frame rate",
    });
    pressKey("ctrl+shift+F12");
    await waitFor(async () => !(await shown()), { what: "the overlay hidden" });
    const pane = await activePaneId(app);
    await typedReachesShell(app, pane, "after-f12");
    assert.doesNotMatch(await paneText(app, pane), /24;6|command not found/);
  });
});

describe("links, grid and tab strip", () => {

  test("a click on a web link opens it in the browser; other schemes and page navigation stay refused", async () => {
    const pane = await activePaneId(app);
    // Refused first, so the opener's record shows they never got through.
    await app.execute(`window.open("file:///etc/passwd"); window.open("javascript:alert(1)");
                       const a = document.createElement("a"); a.href = "https://example.net/"; a.click();`);
    const url = "https://example.com/docs?q=1";
    typeKeys(`clear; printf '%s\\n' '${url}'\n`);
    await waitForText(app, pane, /^https:\/\/example\.com\/docs\?q=1$/m, "the link printed");
    const cell = await inspect(
      app,
      `const t = i.paneTerminal(args[0]); const b = t.buffer.active;
       let row = -1;
       for (let y = 0; y < t.rows; y++) if (b.getLine(b.viewportY + y)?.translateToString(true) === args[1]) row = y;
       const r = t.element.querySelector(".xterm-screen").getBoundingClientRect();
       return { x: r.left + (r.width / t.cols) * 5.5, y: r.top + (r.height / t.rows) * (row + 0.5), row };`,
      [pane, url],
    );
    assert.ok(cell.row >= 0, "the link's row is on screen");
    const origin = windowOrigin();
    const x = String(Math.round(origin.x + cell.x));
    const y = String(Math.round(origin.y + cell.y));
    xdotool("mousemove", "--sync", String(Number(x) + 3), y);
    xdotool("mousemove", "--sync", x, y);
    await waitFor(() => app.execute("return !!document.querySelector('.xterm-screen .xterm-cursor-pointer, .xterm-cursor-pointer')"), {
      what: "the link under the pointer",
    });
    xdotool("click", "1");
    await waitFor(() => openedLines().length > 0, { what: "the opener called" });
    assert.deepEqual(openedLines(), [`${url}|`]);
    assert.match(await app.execute("return location.href"), /^ulvaro:\/\/localhost\//);
  });

  test("a font change resizes the session to the widget's new grid", async () => {
    const pane = await activePaneId(app);
    const grid = () => inspect(app, "const t = i.paneTerminal(args[0]); return `${t.rows} ${t.cols}`;", [pane]);
    const before = await grid();
    await inspect(app, "return i.config.getState().update({ fontSize: 22, lineHeight: 1.4 });");
    const after = await waitFor(async () => {
      const g = await grid();
      return g !== before ? g : null;
    }, { what: "the widget's grid to change" });
    typeKeys("clear; stty size\n");
    await waitForText(app, pane, new RegExp(`^${after}$`, "m"), `stty size ${after}`);
  });

  test("a new tab's program starts at its widget's grid, the font changed above included", async () => {
    // The session is made before the widget opens: a grid guessed wrong
    // would show here, since the program reads its size before any resize.
    await inspect(app, `i.layout.getState().addProfileTab("size", "sh", ["-c", "stty size; exec sleep 600"]);`);
    const pane = await waitFor(async () => {
      const id = await activePaneId(app);
      return (await sessions(app)).some((s) => s.paneId === id && s.profileName === "sh") ? id : null;
    }, { what: "the new tab's session" });
    const grid = await inspect(app, "const t = i.paneTerminal(args[0]); return `${t.rows} ${t.cols}`;", [pane]);
    await waitForText(app, pane, new RegExp(`^${grid}$`, "m"), `the program's first stty size ${grid}`);
    await inspect(app, "const l = i.layout.getState(); l.closeTab(l.tabs.at(-1).id);");
  });

  test("the tab strip scrolls with the wheel and keeps the active tab and + in view", async () => {
    for (let n = 0; n < 14; n++) await click(app, 'button[aria-label="New tab"]');
    const view = () =>
      app.execute(`const strip = document.querySelector(".tab-strip").getBoundingClientRect();
        const inside = (el) => { const r = el.getBoundingClientRect(); return r.left >= strip.left - 1 && r.right <= strip.right + 1; };
        const s = document.querySelector(".tab-strip");
        return { overflow: s.scrollWidth > s.clientWidth, scroll: s.scrollLeft,
                 active: inside(document.querySelector('.tab[aria-selected="true"]')),
                 plus: inside(document.querySelector('button[aria-label="New tab"]')),
                 first: inside(document.querySelector(".tab")),
                 x: (strip.left + strip.right) / 2, y: (strip.top + strip.bottom) / 2 };`);
    const start = await waitFor(async () => {
      const v = await view();
      return v.overflow && v.active && v.plus ? v : null;
    }, { what: "an overflowing strip showing the active tab and +" });
    assert.equal(start.first, false);
    const origin = windowOrigin();
    xdotool("mousemove", "--sync", String(Math.round(origin.x + start.x)), String(Math.round(origin.y + start.y)));
    await waitFor(async () => {
      xdotool("click", "--repeat", "5", "4");
      return (await view()).first;
    }, { what: "the wheel to scroll back to the first tab" });
    assert.equal((await view()).plus, true);
    const shot = await app.get("/screenshot");
    writeFileSync(join(process.env.ULVARO_E2E_SHOTS ?? tmpdir(), "ulvaro-tab-strip.png"), Buffer.from(shot, "base64"));
  });
});

describe("files dropped from the desktop", () => {
  const file = join(bin, "O'Brien notes.txt");
  let source;
  before(() => writeFileSync(file, "x"));
  after(() => {
    if (source && source.exitCode === null) source.kill();
  });

  test("a dropped file types its quoted full path", async () => {
    const pane = await activePaneId(app);
    typeKeys("clear; printf 'dropped:'; read -r line; printf '<%s>\\n' \"$line\"\n");
    await waitForText(app, pane, /^dropped:/m, "the reading prompt");
    source = spawn(join(BUILD_DIR, "tests", "e2e-drag-source"), [file], { stdio: "ignore" });
    const sourceId = await waitFor(() => {
      try {
        return xdotool("search", "--onlyvisible", "--name", "^ulvaro-drag-source$").trim().split("\n")[0];
      } catch {
        return null;
      }
    }, { what: "the drag source window" });
    const g = geometryOf(sourceId);
    const sx = g.x + 40;
    const sy = g.y + 30;
    const box = await app.execute(`const r = document.querySelector('.terminal-box[data-pane-id="${pane}"]').getBoundingClientRect();
                                   return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`);
    const origin = windowOrigin();
    const tx = Math.round(origin.x + box.x);
    const ty = Math.round(origin.y + box.y);
    xdotool("mousemove", "--sync", String(sx), String(sy));
    xdotool("mousedown", "1");
    for (let step = 1; step <= 12; step++) {
      const x = Math.round(sx + ((tx - sx) * step) / 12);
      const y = Math.round(sy + ((ty - sy) * step) / 12);
      xdotool("mousemove", "--sync", String(x), String(y));
    }
    await waitFor(async () => {
      xdotool("mousemove", String(tx + 1), String(ty));
      xdotool("mousemove", String(tx), String(ty));
      return true;
    }, { what: "the pointer over the pane" });
    xdotool("mouseup", "1");
    // The typed path waits on the line; Enter ends the read.
    const quoted = `'${file.replaceAll("'", "''")}'`;
    await waitFor(async () => ((await paneText(app, pane)) ?? "").includes(quoted), { what: `${quoted} typed` });
    // The drag gave the source window the X focus; the key goes to the pane
    // only once the window and the pane have it back. A Return that still went
    // astray is pressed again: one more only prints another prompt.
    await activateWindow(app);
    await waitFor(async () => (await focusedPane(app)) === pane, { what: "the pane focused after the drop" });
    const readBack = new RegExp(`^<${quoted.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}>$`, "m");
    await waitFor(async () => {
      pressKey("Return");
      return waitFor(async () => readBack.test((await paneText(app, pane)) ?? ""), { timeout: 5000, what: "the path read back" }).catch(() => false);
    }, { timeout: 40000, what: "the path read back after Return" });
  });
});

