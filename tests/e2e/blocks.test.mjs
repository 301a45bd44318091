// Command blocks, history completion and the risk check in the real window,
// on a bash pane with the shell integration loaded. Lines are typed through
// WebDriver; the keys the pane itself handles (ArrowRight, Ctrl+ArrowUp/Down)
// go through xdotool, as a user's keyboard would send them.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { App, waitFor } from "./lib/driver.mjs";
import { activateWindow, xdotool } from "./lib/devices.mjs";
import { ENTER, clickButton, find, inspect, shot, typeInto, typeIntoLabelled } from "./lib/page.mjs";

const blocks = (app, paneId) =>
  inspect(app, "return (i.blocks.getState().blocks[args[0]] ?? []).map(({ output, ...b }) => b);", [paneId]);
const paneText = (app, paneId) => inspect(app, "return i.paneText(args[0]) ?? '';", [paneId]);
// Press and release in one go: a release that comes late under load would
// start the server's key repeat.
const pressKey = (key) => xdotool("key", "--delay", "0", key);
const lastLine = async (app, paneId) => (await paneText(app, paneId)).split("\n").at(-1);
// Waits like waitFor, with room for a loaded machine; a failure also shows the end of what the pane shows.
async function waitPane(app, paneId, what, fn) {
  try {
    return await waitFor(fn, { what, timeout: 60000 });
  } catch (e) {
    const shown = await paneText(app, paneId).catch(() => "?");
    throw new Error(`${e.message}; the pane ends with ${JSON.stringify(shown.slice(-400))}`);
  }
}
// Types a line, waits for the shell to echo it, then presses Enter.
async function typeLine(app, paneId, text) {
  if (text) {
    await typeInto(app, paneId, text);
    await waitPane(app, paneId, `the echo of ${JSON.stringify(text)}`, async () => (await lastLine(app, paneId)).endsWith(text));
  }
  await typeInto(app, paneId, ENTER);
}
const finished = (list, command) => list.filter((b) => b.command === command && b.outputEnd !== undefined);

describe("command blocks on a bash pane", () => {
  let app;
  let pane;
  before(async () => {
    app = await App.launch();
    await waitFor(() => inspect(app, "return Object.keys(i.sessions.getState().sessions).length === 1"), { what: "the first shell" });
    pane = await inspect(app, `
      i.layout.getState().addProfileTab("Bash", "bash", ["--norc", "--noprofile"]);
      return i.layout.getState().tabs.at(-1).activePaneId;`);
    await waitFor(() => inspect(app, "return Object.values(i.sessions.getState().sessions).some((s) => s.paneId === args[0]);", [pane]), {
      what: "the bash session",
    });
    await waitFor(async () => /[#$] $/m.test(await paneText(app, pane)), { what: "the first bash prompt" });
    await activateWindow(app);
    await waitFor(() => app.execute("return document.activeElement?.closest('.terminal-box')?.dataset.paneId === arguments[0]", [pane]), {
      what: "the bash pane focused",
    });
  });
  after(async () => {
    if (!app) return;
    // After real X key input the driver's session end can hang; the window's
    // own Close ends the app first.
    await app.execute("document.querySelector('button[aria-label=\"Close\"]').click()").catch(() => {});
    await waitFor(() => app.title().then(() => false, () => true), { what: "the window to close" }).catch(() => {});
    await app.close();
  });

  test("load the integration, run commands: blocks with exit codes, each command in the history once", async () => {
    const installed = await app.ipc("shell_integration_install", { shell: "bash" });
    assert.ok(installed.ok, JSON.stringify(installed));
    await typeLine(app, pane, installed.ok.sourceCommand);
    await waitPane(app, pane, "the source block", async () => finished(await blocks(app, pane), installed.ok.sourceCommand).length === 1);

    await typeLine(app, pane, "echo one");
    await typeLine(app, pane, "");
    await typeLine(app, pane, "");
    await typeLine(app, pane, "false");
    const list = await waitPane(app, pane, "the failing command's block", async () => {
      const l = await blocks(app, pane);
      return finished(l, "false").length === 1 ? l : null;
    });
    assert.deepEqual(
      list.map((b) => [b.command, b.exitCode]),
      [[installed.ok.sourceCommand, 0], ["echo one", 0], ["false", 1]],
    );

    const cards = await app.execute(
      "return [...document.querySelectorAll(`.pane-shell[data-pane-id='${arguments[0]}'] .blocks-tray .block-summary`)].map((b) => b.textContent);",
      [pane],
    );
    assert.equal(cards.length, 3);
    assert.match(cards[1], /^›echo one\d+\.\ds✓ 0$/);
    assert.match(cards[2], /^›false\d+\.\ds! 1$/);

    const history = await app.ipc("history_export");
    const rows = history.ok.filter((r) => r.command === "echo one" || r.command === "false");
    assert.deepEqual(
      rows.map((r) => [r.command, r.exitCode, r.shell]).sort(),
      [["echo one", 0, "bash"], ["false", 1, "bash"]],
    );
    shot("blocks-tray");
  });

  test("ghost text after a prefix of a stored command; ArrowRight completes it", async () => {
    await typeInto(app, pane, "ech");
    const ghost = await waitPane(app, pane, "the ghost text", () =>
      app.execute("return document.querySelector('.terminal-ghost-text')?.textContent || null"),
    );
    assert.equal(ghost, "o one");
    shot("ghost-text");
    pressKey("Right");
    await waitPane(app, pane, "the ghost text removed", () => app.execute("return !document.querySelector('.terminal-ghost-text')"));
    await waitPane(app, pane, "the completed line", async () => /[#$] echo one$/m.test(await paneText(app, pane)));
    await typeInto(app, pane, ENTER);
    await waitPane(app, pane, "the completed command's output", async () => ((await paneText(app, pane)).match(/^one$/gm) ?? []).length === 2);
  });

  test("Ctrl+ArrowUp/Down scroll to blocks and never reach the shell", async () => {
    await typeLine(app, pane, "seq 1 120");
    const list = await waitPane(app, pane, "the long block", async () => {
      const l = await blocks(app, pane);
      return finished(l, "seq 1 120").length === 1 ? l : null;
    });
    const viewport = () => inspect(app, "return i.paneTerminal(args[0]).buffer.active.viewportY;", [pane]);
    const last = list.at(-1);
    const before = list.at(-2);
    pressKey("ctrl+Up");
    await waitPane(app, pane, "the newest block at the top", async () => (await viewport()) === last.outputStart);
    pressKey("ctrl+Up");
    await waitPane(app, pane, "the block before it at the top", async () => (await viewport()) === before.outputStart);
    pressKey("ctrl+Down");
    await waitPane(app, pane, "back to the newest block", async () => (await viewport()) === last.outputStart);
    // The shell's line stays empty: the keys were not typed into it.
    await typeLine(app, pane, "echo cl''ean");
    await waitPane(app, pane, "the shell's answer", async () => /^clean$/m.test(await paneText(app, pane)));
    assert.match(await paneText(app, pane), /[#$] echo cl''ean$/m);
  });

  test("Run again of rm -rf x waits for RUN to be typed", async () => {
    await typeLine(app, pane, "rm -rf x");
    await waitPane(app, pane, "the rm block", async () => finished(await blocks(app, pane), "rm -rf x").length === 1);
    const card = `.pane-shell[data-pane-id="${pane}"] .blocks-tray .block-card:last-child`;
    await clickButton(app, "Run again", card);
    // A typed confirmation guards a destructive command: its button is drawn as a danger.
    const run = await waitPane(app, pane, "the risk dialog", () => find(app, ".dialog-content .button-danger"));
    assert.equal(await app.execute("return document.querySelector('.dialog-content h2')?.textContent"), "Review risky command");
    assert.equal(await app.get(`/element/${run}/enabled`), false);
    await typeIntoLabelled(app, "Type RUN to continue", "run");
    assert.equal(await app.get(`/element/${run}/enabled`), false);
    await app.post(`/element/${await find(app, ".dialog-content input")}/clear`);
    await typeIntoLabelled(app, "Type RUN to continue", "RUN");
    assert.equal(await app.get(`/element/${run}/enabled`), true);
    shot("risk-dialog");
    await app.post(`/element/${run}/click`);
    await waitPane(app, pane, "the command run again", async () => ((await paneText(app, pane)).match(/[#$] rm -rf x$/gm) ?? []).length === 2);
    assert.equal(await app.execute("return !!document.querySelector('.dialog-content')"), false);
  });
});
