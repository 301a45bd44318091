// History completion in the real window, on the login shell (bash) with the
// shell integration loaded from ~/.bashrc as the README says, driven with
// real keys (xdotool): the suggestion follows the line bash draws, whatever
// keys made it, also after clearing the screen, and never shows on the
// alternate screen, where ArrowRight belongs to the application.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { App, removeQuietly, sleep, waitFor } from "./lib/driver.mjs";
import { activateWindow, mapKeysyms, xdotool } from "./lib/devices.mjs";
import { closeAfterKeys, inspect, shot } from "./lib/page.mjs";

const paneText = (app, paneId) => inspect(app, "return i.paneText(args[0]) ?? '';", [paneId]);
const lastLine = async (app, paneId) => (await paneText(app, paneId)).split("\n").at(-1);
// Press and release in one go: a release that comes late under load would
// start the server's key repeat.
const pressKey = (key) => xdotool("key", "--delay", "0", key);
const typeKeys = (text) => xdotool("type", "--delay", "15", text);
const alternateScreen = (app, paneId) => inspect(app, "return i.blocks.getState().alternateScreen[args[0]] ?? false;", [paneId]);

// The ghost text, and whether it is drawn where the pane's cursor is.
const ghost = (app, paneId) =>
  inspect(
    app,
    `const el = document.querySelector('.terminal-box[data-pane-id="' + args[0] + '"] .terminal-ghost-text');
     if (!el) return null;
     const term = i.paneTerminal(args[0]);
     const screen = term.element.querySelector('.xterm-screen').getBoundingClientRect();
     const cell = { w: screen.width / term.cols, h: screen.height / term.rows };
     const b = term.buffer.active;
     const at = el.getBoundingClientRect();
     const row = b.baseY + b.cursorY - b.viewportY;
     return { text: el.textContent, atCursor: Math.abs(at.top - (screen.top + row * cell.h)) < cell.h / 2 && Math.abs(at.left - (screen.left + b.cursorX * cell.w)) < cell.w / 2 };`,
    [paneId],
  );

// Waits with room for a loaded machine; a failure also shows the end of what the pane shows.
const waitPane = (app, paneId, what, fn) =>
  waitFor(fn, { what, timeout: 60000, detail: async () => `the pane ends with ${JSON.stringify((await paneText(app, paneId)).slice(-400))}` });
const PROMPT = /[#$] $/;
const atPrompt = (app, paneId, what) => waitPane(app, paneId, what, async () => PROMPT.test(await lastLine(app, paneId)));
const shows = (app, paneId, text) =>
  waitPane(app, paneId, `the line showing ${JSON.stringify(text)}`, async () => (await lastLine(app, paneId)).endsWith(text));
const suggests = (app, paneId, text, what) =>
  waitPane(app, paneId, what, async () => {
    const g = await ghost(app, paneId);
    return g?.text === text && g.atCursor;
  });
// Each step starts on a line of its own, whatever the last one left.
async function freshLine(app, paneId) {
  const interrupts = async () => ((await paneText(app, paneId)).match(/\^C/g) ?? []).length;
  const before = await interrupts();
  pressKey("ctrl+c");
  await waitPane(app, paneId, "a fresh prompt after Ctrl+C", async () => (await interrupts()) > before && PROMPT.test(await lastLine(app, paneId)));
  await waitPane(app, paneId, "no suggestion on the fresh line", async () => (await ghost(app, paneId)) === null);
}
async function runLine(app, paneId, text) {
  typeKeys(text);
  await shows(app, paneId, text);
  pressKey("Return");
}

describe("ghost completion on bash with the integration in ~/.bashrc", () => {
  const home = mkdtempSync(join(tmpdir(), "ulvaro-ghost-"));
  let app;
  let pane;
  before(async () => {
    mkdirSync(join(home, ".local", "share"), { recursive: true });
    writeFileSync(
      join(home, ".bashrc"),
      "PS1='\\[\\e[32m\\]\\u\\[\\e[0m\\]:\\w\\$ '\nsource ~/.local/share/Ulvaro/shell-integration/ulvo.bash\n",
    );
    mapKeysyms("eacute");
    app = await App.launch({ env: { HOME: home, XDG_DATA_HOME: join(home, ".local", "share"), SHELL: "/bin/bash" } });
    pane = await waitFor(() => inspect(app, "return Object.values(i.sessions.getState().sessions)[0]?.paneId;"), { what: "the first shell" });
    await atPrompt(app, pane, "the first prompt");
    await activateWindow(app);
    await waitFor(() => app.execute("return document.activeElement?.closest('.terminal-box')?.dataset.paneId === arguments[0]", [pane]), {
      what: "the pane focused",
    });
    await runLine(app, pane, "echo ghost-one");
    await waitPane(app, pane, "the command in the history", async () =>
      (await app.ipc("history_export")).ok?.some((r) => r.command === "echo ghost-one"),
    );
    await atPrompt(app, pane, "the prompt after the stored command");
  });
  after(async () => {
    if (app) await closeAfterKeys(app);
    await removeQuietly(home);
  });

  // Keys that leave "echo gh" on bash's line, each way of getting there
  // once: the suggestion comes for what the line shows.
  const ways = [
    ["a typo taken back with Backspace", [["type", "echo ghx"], ["shows", "echo ghx"], ["key", "BackSpace"]]],
    ["a character outside ASCII taken back with Backspace", [["type", "echo g"], ["key", "eacute"], ["shows", "echo g\u00e9"], ["key", "BackSpace"], ["type", "h"]]],
    ["a word completed with Tab", [["type", "ech"], ["key", "Tab"], ["shows", "echo "], ["type", "gh"]]],
    ["a word deleted with Ctrl+W", [["type", "echo zzz"], ["shows", "echo zzz"], ["key", "ctrl+w"], ["shows", "echo "], ["type", "gh"]]],
  ];
  for (const [name, steps] of ways) {
    test(`the suggestion follows ${name}`, async () => {
      await freshLine(app, pane);
      for (const [kind, arg] of steps) {
        if (kind === "type") typeKeys(arg);
        else if (kind === "key") pressKey(arg);
        else await shows(app, pane, arg);
      }
      await shows(app, pane, "echo gh");
      await suggests(app, pane, "ost-one", `the suggestion after ${name}`);
    });
  }

  test("after Ctrl+L the suggestion stands on the redrawn line and follows the next keys", async () => {
    await freshLine(app, pane);
    typeKeys("echo gh");
    await suggests(app, pane, "ost-one", "the suggestion before Ctrl+L");
    pressKey("ctrl+l");
    await waitPane(app, pane, "the line redrawn at the top", () =>
      inspect(app, "const b = i.paneTerminal(args[0]).buffer.active; return b.cursorY === 0 && (b.getLine(b.baseY)?.translateToString(true) ?? '').endsWith('echo gh');", [pane]),
    );
    await suggests(app, pane, "ost-one", "the suggestion on the redrawn line");
    shot("ghost-after-clear");
    typeKeys("o");
    await suggests(app, pane, "st-one", "the suggestion after a key typed after Ctrl+L");
    pressKey("Right");
    await shows(app, pane, "echo ghost-one");
    await waitPane(app, pane, "the suggestion taken", async () => (await ghost(app, pane)) === null);
    pressKey("Return");
    await waitPane(app, pane, "the completed command's output", async () => /^ghost-one$/m.test(await paneText(app, pane)));
    await atPrompt(app, pane, "the prompt after the completed command");
  });

  test("on the alternate screen nothing is suggested and ArrowRight reaches the application", async () => {
    await freshLine(app, pane);
    await runLine(app, pane, "printf '\\033[?1049h'");
    await waitPane(app, pane, "the alternate screen", () => alternateScreen(app, pane));
    await atPrompt(app, pane, "the prompt on the alternate screen");
    typeKeys("echo gh");
    await shows(app, pane, "echo gh");
    // The same keys on the normal screen are answered within a few hundred
    // milliseconds: a suggestion that was going to come would be here.
    const end = Date.now() + 1500;
    while (Date.now() < end) {
      assert.equal(await ghost(app, pane), null, "a suggestion on the alternate screen");
      await sleep(100);
    }
    pressKey("Right");
    typeKeys("X");
    await shows(app, pane, "echo ghX");
    pressKey("Return");
    await waitPane(app, pane, "the application's answer to the line", async () => /^ghX$/m.test(await paneText(app, pane)));
    await runLine(app, pane, "printf '\\033[?1049l'");
    await waitPane(app, pane, "the normal screen again", async () => !(await alternateScreen(app, pane)));
    await atPrompt(app, pane, "the prompt on the normal screen");
    // "echo ghX" is in the history now too.
    typeKeys("echo gho");
    await suggests(app, pane, "st-one", "the suggestion back on the normal screen");
    shot("ghost-text-normal-screen");
  });
});
