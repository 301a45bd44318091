// A confirmed paste and broadcast input in the real window, with real keys,
// pointer and X clipboard, on bash with the integration line of the README:
// pasted lines wait in the shell's line until Enter, and typed input is copied
// only to the broadcast panes the user sees, each of which shows its mark.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { App, removeQuietly, waitFor } from "./lib/driver.mjs";
import { activateWindow, pressKey, typeKeys, windowOrigin, xdotool } from "./lib/devices.mjs";
import { activePaneId, focusedPane, inspect, layout, paneText, sessions, shot, waitForText } from "./lib/page.mjs";
import { captureScreen, countPixels } from "./lib/screen.mjs";

const root = mkdtempSync(join(tmpdir(), "ulvaro-paste-"));
const marks = join(root, "marks");
let app;
let clipboardOwner;

before(async () => {
  mkdirSync(marks);
  const line = 'source ~/.local/share/Ulvaro/shell-integration/ulvo.bash\n';
  writeFileSync(join(root, ".bashrc"), line);
  app = await App.launch({ env: { HOME: root, XDG_DATA_HOME: join(root, ".local", "share"), SHELL: "/bin/bash" } });
  await waitFor(async () => (await sessions(app)).length === 1, { what: "the first shell" });
  await activateWindow(app);
  await waitFor(async () => (await focusedPane(app)) === (await activePaneId(app)), { what: "the first pane focused" });
});
after(async () => {
  if (clipboardOwner && clipboardOwner.exitCode === null) clipboardOwner.kill();
  await app?.close();
  await removeQuietly(root);
});

// Presses the element with the real pointer; `text` picks the one with that text.
async function pointerClick(css, text) {
  const at = await waitFor(
    () =>
      app.execute(
        `const el = [...document.querySelectorAll(arguments[0])].find((e) => arguments[1] === null || e.textContent.trim() === arguments[1]);
         const r = el?.getBoundingClientRect();
         return r && r.width > 0 ? { x: r.left + r.width / 2, y: r.top + r.height / 2 } : null;`,
        [css, text ?? null],
      ),
    { what: `${text ?? css} on screen` },
  );
  const origin = windowOrigin();
  // No --sync: it waits for a motion, and the pointer may be there already
  // (Restore pane sits where Zoom pane was). The server takes both in order.
  xdotool("mousemove", String(Math.round(origin.x + at.x)), String(Math.round(origin.y + at.y)));
  xdotool("click", "1");
}

// The X clipboard's text, as another program reads it.
const clipboard = () => {
  try {
    return execFileSync("xclip", ["-o", "-selection", "clipboard"], { env: process.env, timeout: 5000, stdio: ["ignore", "pipe", "ignore"] }).toString();
  } catch {
    return null;
  }
};

const made = (prefix) => readdirSync(marks).filter((n) => n.startsWith(prefix)).sort();

describe("a confirmed multi-line paste", () => {
  test("Ctrl+Shift+V, Paste text: both lines wait in the shell's line, Enter runs them", async () => {
    const pane = await activePaneId(app);
    await waitForText(app, pane, /[#$] $/m, "the first prompt");
    const text = `touch '${marks}/one'\ntouch '${marks}/two'`;
    // The X clipboard holds the text while this program runs.
    clipboardOwner = spawn("xclip", ["-quiet", "-selection", "clipboard", "-i"], { env: process.env, stdio: ["pipe", "ignore", "ignore"] });
    clipboardOwner.stdin.end(text);
    await waitFor(() => clipboard() === text, { what: "the text on the X clipboard" });

    pressKey("ctrl+shift+v");
    await waitFor(() => app.execute("return document.querySelector('.dialog-command-preview')?.textContent ?? null").then((t) => t === text), {
      what: "the paste dialog showing the clipboard's text",
    });
    await pointerClick(".dialog-content button", "Paste text");
    await waitFor(() => app.execute("return !document.querySelector('.dialog-content')"), { what: "the dialog closed" });

    // Without the markers bash would have run the first line before it drew the second.
    await waitForText(app, pane, new RegExp(`touch '${marks}/two'`), "the second line in the shell's line");
    assert.deepEqual(made(""), [], "nothing ran before Enter");
    await waitFor(async () => (await focusedPane(app)) === pane, { what: "the pane focused after Paste text" });
    pressKey("Return");
    await waitFor(() => existsSync(join(marks, "one")) && existsSync(join(marks, "two")), { what: "both lines run after Enter" });
    clipboardOwner.kill();
  });
});

describe("broadcast input", () => {
  const broadcasting = () => inspect(app, "return i.layout.getState().broadcastPaneIds;");
  const markOf = (pane) =>
    app.execute(
      `const m = document.querySelector('.pane-shell[data-pane-id="' + arguments[0] + '"] .pane-broadcast');
       const r = m?.getBoundingClientRect();
       return r && r.width > 0 ? { x: r.left, y: r.top, width: r.width, height: r.height, corner: m.classList.contains("pane-broadcast-corner") } : null;`,
      [pane],
    );
  // The mark as the X server shows it: its amber border is on the screen.
  const markOnScreen = async (pane) => {
    const rect = await markOf(pane);
    const origin = windowOrigin();
    const amber = countPixels(captureScreen(), { ...rect, x: origin.x + rect.x, y: origin.y + rect.y }, (r, g, b) => r > 200 && g > 170 && b < 140);
    return amber > 20;
  };
  const typeIn = async (pane, line) => {
    await waitFor(async () => (await focusedPane(app)) === pane, { what: `pane ${pane} focused for ${line}` });
    typeKeys(`${line}\n`);
  };

  test("reaches only the broadcast panes on screen: a zoom hides the other one from it", async () => {
    await pointerClick('button[aria-label="Split right"]');
    const [left, right] = await waitFor(async () => {
      const { tabs, activeTabId } = await layout(app);
      const tab = tabs.find((t) => t.id === activeTabId);
      const ids = tab.rootPane.kind === "split" ? tab.rootPane.children.map((c) => c.id) : [];
      const live = (await sessions(app)).map((s) => s.paneId);
      return ids.length === 2 && ids.every((id) => live.includes(id)) ? ids : null;
    }, { what: "two panes with their shells" });
    for (const pane of [left, right]) {
      await waitForText(app, pane, /[#$] $/m, `the prompt of ${pane}`);
      await pointerClick(`.pane-shell[data-pane-id="${pane}"] button[aria-label="Pane actions"]`);
      await pointerClick('[role="menuitem"]', "Include in broadcast");
      await waitFor(async () => (await broadcasting()).includes(pane) && (await markOf(pane)) !== null, { what: `${pane} marked as broadcasting` });
    }
    shot("broadcast-marks-in-headers");
    for (const pane of [left, right]) assert.ok(await markOnScreen(pane), `the mark of ${pane} on the screen`);
    // The menu kept the keyboard; a click in the pane takes it back.
    await pointerClick(`.terminal-box[data-pane-id="${right}"] .xterm-screen`);

    // Both on screen: each runs what is typed in one.
    await typeIn(right, `touch '${marks}/seen-'$$`);
    await waitFor(() => made("seen-").length === 2, { what: "the line run in both panes" });

    // Each pane's widget answers its own program's cursor query; that answer
    // must reach no other pane's shell, where it would arrive as typed text.
    await typeIn(right, `printf '\\033[6n'; read -rs -d R own; sleep 1; read -rs -t 1 other; echo "answers-\${#own}-\${#other}-done"`);
    for (const pane of [left, right]) {
      const line = await waitFor(async () => ((await paneText(app, pane)) ?? "").match(/^answers-\d+-\d+-done$/m)?.[0], {
        what: `the cursor query answered in ${pane}`,
      });
      assert.match(line, /^answers-[1-9]\d*-0-done$/, `${pane} got its own answer and no other pane's`);
    }

    await pointerClick(`.pane-shell[data-pane-id="${right}"] button[aria-label="Zoom pane"]`);
    await waitFor(() => app.execute(`return !document.querySelector('.tab-view:not([hidden]) .pane-shell[data-pane-id="${left}"]')`), {
      what: "the left pane hidden by the zoom",
    });
    await typeIn(right, `touch '${marks}/zoomed-'$$; echo zoomed-done-$$`);
    const shown = Number(/zoomed-done-(\d+)/.exec(await waitFor(async () => {
      const t = (await paneText(app, right)) ?? "";
      return /^zoomed-done-\d+$/m.test(t) ? t.match(/^zoomed-done-\d+$/m)[0] : null;
    }, { what: "the zoomed pane's line run" }))[1]);

    // Once shown again the left pane takes typed input: had it taken the line
    // typed under the zoom, it would have run that one first.
    await pointerClick(`.pane-shell[data-pane-id="${right}"] button[aria-label="Restore pane"]`);
    await typeIn(right, `touch '${marks}/after-'$$`);
    await waitFor(() => made("after-").length === 2, { what: "the line after the restore run in both panes" });
    assert.deepEqual(made("zoomed-"), [`zoomed-${shown}`], "the line typed under the zoom ran only in the shown pane");
    assert.doesNotMatch((await paneText(app, left)) ?? "", /zoomed-/);
  });

  test("leaving the set takes the mark away; a tab's only pane shows it in its corner", async () => {
    const { tabs, activeTabId } = await layout(app);
    const [left, right] = tabs.find((t) => t.id === activeTabId).rootPane.children.map((c) => c.id);
    await pointerClick(`.pane-shell[data-pane-id="${left}"] button[aria-label="Pane actions"]`);
    await pointerClick('[role="menuitem"]', "Stop broadcast");
    await waitFor(async () => (await markOf(left)) === null, { what: "the left pane's mark gone" });
    assert.deepEqual(await broadcasting(), [right]);
    assert.notEqual(await markOf(right), null);

    await pointerClick(`.pane-shell[data-pane-id="${left}"] button[aria-label="Close pane"]`);
    await waitFor(async () => (await markOf(right))?.corner === true, { what: "the only pane's mark in its corner" });
    assert.equal(await app.execute("return document.querySelector('.pane-header')"), null);
    await waitFor(() => markOnScreen(right), { what: "the corner mark on the screen" });
    shot("broadcast-mark-in-corner");
  });
});
