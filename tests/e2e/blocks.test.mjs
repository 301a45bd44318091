// Command blocks, history completion and the risk check in the real window,
// on a bash pane with the shell integration loaded. Plain lines are typed
// through WebDriver; the keys the pane or the shell's line editor handle
// (arrows, recall, Ctrl+C, ArrowRight, Ctrl+ArrowUp/Down) go through xdotool,
// as a user's keyboard would send them.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { App, waitFor } from "./lib/driver.mjs";
import { activateWindow, xdotool } from "./lib/devices.mjs";
import { ENTER, clickButton, closeAfterKeys, find, inspect, shot, typeInto, typeIntoLabelled } from "./lib/page.mjs";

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
    const keyboard = await app
      .execute("const e = document.activeElement; return e ? e.outerHTML.slice(0, 160) : 'nothing';")
      .catch(() => "?");
    throw new Error(`${e.message}; the pane ends with ${JSON.stringify(shown.slice(-400))}; the keyboard is in ${keyboard}`);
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
const typeKeys = (text) => xdotool("type", "--delay", "15", text);
// Real keys: waits for the shell to show the text, then presses Return.
async function keyLine(app, paneId, text) {
  typeKeys(text);
  await waitPane(app, paneId, `the echo of ${JSON.stringify(text)}`, async () => (await lastLine(app, paneId)).endsWith(text));
  pressKey("Return");
}
const historyCounts = async (app) => {
  const counts = {};
  for (const r of (await app.ipc("history_export")).ok) counts[r.command] = (counts[r.command] ?? 0) + 1;
  return counts;
};
// A command's history entry goes out once its pane's folder has been read,
// a moment after its block closes: wait until every one of `wanted` is in.
const historyWith = (app, pane, countsBefore, wanted) =>
  waitPane(app, pane, `the history entries of ${Object.keys(wanted).join(", ")}`, async () => {
    const counts = await historyCounts(app);
    return Object.entries(wanted).every(([c, n]) => (counts[c] ?? 0) - (countsBefore[c] ?? 0) >= n) ? counts : null;
  });
const ghostText = (app) => app.execute("return document.querySelector('.terminal-ghost-text')?.textContent || null");

describe("command blocks on a bash pane", () => {
  let app;
  let pane;
  before(async () => {
    // The default pane runs the login shell.
    app = await App.launch({ env: { SHELL: "/bin/bash" } });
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
    if (app) await closeAfterKeys(app);
  });

  test("load the integration, run commands: blocks with exit codes, each command in the history once", async () => {
    const installed = await app.ipc("shell_integration_install", { shell: "bash" });
    assert.ok(installed.ok, JSON.stringify(installed));
    await typeLine(app, pane, installed.ok.sourceCommand);
    // The loading line ran before the shell marked a prompt: it is no block.
    await waitPane(app, pane, "the first marked prompt", async () => /[#$] $/.test(await lastLine(app, pane)));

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
      [["echo one", 0], ["false", 1]],
    );

    const cards = await app.execute(
      "return [...document.querySelectorAll(`.pane-shell[data-pane-id='${arguments[0]}'] .blocks-tray .block-summary`)].map((b) => b.textContent);",
      [pane],
    );
    assert.equal(cards.length, 2);
    assert.match(cards[0], /^›echo one\d+\.\ds✓ 0$/);
    assert.match(cards[1], /^›false\d+\.\ds! 1$/);

    await historyWith(app, pane, {}, { "echo one": 1, false: 1 });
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
    // A suggestion for a shorter prefix may show first on a busy machine.
    await waitPane(app, pane, "the ghost text of ech", async () => (await ghostText(app)) === "o one");
    shot("ghost-text");
    pressKey("Right");
    await waitPane(app, pane, "the ghost text removed", () => app.execute("return !document.querySelector('.terminal-ghost-text')"));
    await waitPane(app, pane, "the completed line", async () => /[#$] echo one$/m.test(await paneText(app, pane)));
    await typeInto(app, pane, ENTER);
    await waitPane(app, pane, "the completed command's output", async () => ((await paneText(app, pane)).match(/^one$/gm) ?? []).length === 2);
    await waitPane(app, pane, "the completed command's block", async () => finished(await blocks(app, pane), "echo one").length === 2);
  });

  // What the user does at the prompt with real keys, and the blocks (command,
  // exit code) and history entries that come of it.
  const lines = [
    ["typed", [["line", "echo alpha"]], [["echo alpha", 0]]],
    ["recalled with ArrowUp", [["key", "Up"], ["shows", "echo alpha"], ["key", "Return"]], [["echo alpha", 0]]],
    ["found by reverse search", [["key", "ctrl+r"], ["type", "alp"], ["shows", "echo alpha"], ["key", "Return"]], [["echo alpha", 0]]],
    ["edited in the middle", [["type", "echo bta"], ["shows", "echo bta"], ["key", "Left"], ["key", "Left"], ["type", "e"], ["shows", "echo beta"], ["key", "Return"]], [["echo beta", 0]]],
    ["abandoned with Ctrl+C", [["type", "echo never-ran"], ["shows", "echo never-ran"], ["key", "ctrl+c"], ["line", "echo after"]], [["echo after", 0]]],
    ["run after clearing the screen with Ctrl+L", [["type", "echo top"], ["shows", "echo top"], ["key", "ctrl+l"], ["screen-top", "echo top"], ["key", "Return"]], [["echo top", 0]]],
    ["cleared with Ctrl+U", [["type", "echo wrong"], ["shows", "echo wrong"], ["key", "ctrl+u"], ["line", "echo right"]], [["echo right", 0]]],
    [
      "keys typed inside less",
      [["line", "seq 1 50 | less"], ["screen", true], ["type", "jjk"], ["key", "q"], ["screen", false], ["line", "echo post-less"]],
      [["seq 1 50 | less", 0], ["echo post-less", 0]],
    ],
    ["a typo", [["line", "hel"]], [["hel", 127]]],
    // The shell holds a paste until Enter, then runs each of its lines.
    ["pasted as two lines", [["paste", "echo p1\necho p2\n"], ["shows", "echo p2"], ["key", "Return"]], [["echo p1", 0], ["echo p2", 0]]],
  ];
  for (const [name, steps, expected] of lines) {
    test(`a line ${name} gives its own block and history entry`, async () => {
      const before = (await blocks(app, pane)).length;
      const countsBefore = await historyCounts(app);
      for (const [kind, arg] of steps) {
        if (kind === "line") await keyLine(app, pane, arg);
        else if (kind === "type") typeKeys(arg);
        else if (kind === "key") pressKey(arg);
        else if (kind === "shows") await waitPane(app, pane, `the line showing ${arg}`, async () => (await lastLine(app, pane)).includes(arg));
        else if (kind === "screen-top")
          await waitPane(app, pane, `the line redrawn at the top: ${arg}`, () =>
            inspect(app, "const b = i.paneTerminal(args[0]).buffer.active; return (b.getLine(b.baseY)?.translateToString(true) ?? '').endsWith(args[1]);", [pane, arg]),
          );
        else if (kind === "screen")
          await waitPane(app, pane, `the alternate screen ${arg ? "on" : "off"}`, async () =>
            (await inspect(app, "return i.blocks.getState().alternateScreen[args[0]] ?? false;", [pane])) === arg,
          );
        else if (kind === "paste") {
          await inspect(
            app,
            `const dt = new DataTransfer(); dt.setData("text/plain", args[1]);
             const box = document.querySelector('.terminal-box[data-pane-id="' + args[0] + '"] textarea');
             box.dispatchEvent(new ClipboardEvent("paste", { clipboardData: dt, bubbles: true, cancelable: true }));`,
            [pane, arg],
          );
          await waitPane(app, pane, "the paste dialog", () => find(app, ".dialog-content"));
          await clickButton(app, "Paste text");
        }
      }
      const [lastCommand] = expected.at(-1);
      const list = await waitPane(app, pane, `the block of ${lastCommand}`, async () => {
        const l = (await blocks(app, pane)).slice(before);
        return l.some((b) => b.command === lastCommand && b.outputEnd !== undefined) ? l : null;
      });
      assert.deepEqual(list.map((b) => [b.command, b.exitCode]), expected);
      const wanted = {};
      for (const [command] of expected) wanted[command] = (wanted[command] ?? 0) + 1;
      const counts = await historyWith(app, pane, countsBefore, wanted);
      const added = Object.fromEntries(Object.keys(counts).filter((c) => counts[c] !== countsBefore[c]).map((c) => [c, counts[c] - (countsBefore[c] ?? 0)]));
      assert.deepEqual(added, wanted);
    });
  }

  // A job's notice is printed before the next prompt, here "[1]+ Stopped";
  // the command typed at that prompt is named by the shell, or read from the
  // screen when the history leaves it out (a blank before it).
  for (const [name, lead] of [
    ["named by the shell", ""],
    ["read from the screen", " "],
  ]) {
    test(`a job notice before the prompt is no part of the next command, ${name}`, async () => {
      const countsBefore = await historyCounts(app);
      const before = (await blocks(app, pane)).length;
      await keyLine(app, pane, "HISTCONTROL=ignorespace");
      await keyLine(app, pane, "sleep 300 &");
      await keyLine(app, pane, "kill -STOP %1");
      // bash tells of the stopped job at one of its next prompts.
      await waitPane(app, pane, "the Stopped notice", async () => {
        if (/^\[1\]\+ +Stopped +sleep 300$/m.test(await paneText(app, pane))) return true;
        if (/[#$] $/.test(await lastLine(app, pane))) pressKey("Return");
        return false;
      });
      await keyLine(app, pane, `${lead}kill %1 2>/dev/null; clear`);
      const since = async () => (await blocks(app, pane)).slice(before);
      await waitPane(app, pane, "the kill block", async () => finished(await since(), "kill %1 2>/dev/null; clear").length === 1);
      await keyLine(app, pane, "HISTCONTROL=");
      await waitPane(app, pane, "the last block", async () => finished(await since(), "HISTCONTROL=").length === 1);
      const added = (await since()).map((b) => b.command);
      assert.deepEqual(added, ["HISTCONTROL=ignorespace", "sleep 300 &", "kill -STOP %1", "kill %1 2>/dev/null; clear", "HISTCONTROL="]);
      const counts = await historyWith(app, pane, countsBefore, { "HISTCONTROL=": 1 });
      const changed = Object.keys(counts).filter((c) => counts[c] !== countsBefore[c]).sort();
      assert.deepEqual(changed, ["HISTCONTROL=", "HISTCONTROL=ignorespace", "kill %1 2>/dev/null; clear", "kill -STOP %1", "sleep 300 &"]);
    });
  }

  test("a prompt inserted from the AI command centre and given up with Ctrl+C leaves no block and no history row", async () => {
    const countsBefore = await historyCounts(app);
    const before = (await blocks(app, pane)).length;
    // As the AI context panel leaves it once it has found a connected tool.
    await inspect(app, "i.aiContext.setState({ clis: [{ id: 'claude', name: 'Claude Code', status: 'connected' }], activeCliId: 'claude' });");
    await inspect(app, "i.aiDialog.getState().openWith('explain-error', args[0]);", ["make: *** No rule\nexit code: 2"]);
    try {
      await clickButton(app, "Prepare prompt");
      await waitPane(app, pane, "the prepared prompt", () => app.execute("return document.querySelector('.ai-centre-preview')?.textContent || null"));
      await clickButton(app, "Insert");
      await waitPane(app, pane, "the inserted prompt at the shell's prompt", async () => (await lastLine(app, pane)).endsWith("exit code: 2"));
    } finally {
      await inspect(app, "i.aiDialog.getState().close();");
    }
    await waitPane(app, pane, "the dialog closed", () => app.execute("return !document.querySelector('.ai-centre')"));
    await inspect(app, "i.paneTerminal(args[0]).focus();", [pane]);
    await waitPane(app, pane, "the pane focused", () =>
      app.execute("return document.activeElement?.closest('.terminal-box')?.dataset.paneId === arguments[0]", [pane]),
    );
    pressKey("ctrl+c");
    await keyLine(app, pane, "echo after-insert");
    const list = await waitPane(app, pane, "the block after Ctrl+C", async () => {
      const l = (await blocks(app, pane)).slice(before);
      return finished(l, "echo after-insert").length === 1 ? l : null;
    });
    assert.deepEqual(list.map((b) => [b.command, b.exitCode]), [["echo after-insert", 0]]);
    const counts = await historyWith(app, pane, countsBefore, { "echo after-insert": 1 });
    assert.deepEqual(Object.keys(counts).filter((c) => counts[c] !== countsBefore[c]), ["echo after-insert"]);
  });

  test("ghost text stays at the end of the line: moving left hides it, and Right never types it mid-line", async () => {
    await keyLine(app, pane, "echo hello-run");
    await waitPane(app, pane, "the hello-run block", async () => finished(await blocks(app, pane), "echo hello-run").length === 1);
    typeKeys("echo hel");
    // Typed key by key, earlier prefixes may show other suggestions first.
    const ghostOf = (what) =>
      waitPane(app, pane, what, async () => (await lastLine(app, pane)).endsWith("echo hel") && (await ghostText(app)) === "lo-run");
    await ghostOf("the ghost text of echo hel");
    for (let i = 0; i < 3; i++) pressKey("Left");
    await waitPane(app, pane, "the ghost text gone after Left", async () => (await ghostText(app)) === null);
    pressKey("Right");
    pressKey("End");
    // Back at the end, the suggestion returns; nothing was typed in between.
    await ghostOf("the ghost text back at the end");
    pressKey("Return");
    await waitPane(app, pane, "the echo hel block", async () => finished(await blocks(app, pane), "echo hel").length === 1);
    assert.doesNotMatch(await paneText(app, pane), /lo-runhel/);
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
    await waitPane(app, pane, "the block of the command run again", async () => finished(await blocks(app, pane), "rm -rf x").length === 2);
    assert.equal((await historyWith(app, pane, {}, { "rm -rf x": 2 }))["rm -rf x"], 2);
  });

  test("Explain carries the output as plain text, without the command marks", async () => {
    const command = "printf '\\033[32mplain-out\\033[0m\\n'";
    await typeLine(app, pane, command);
    await waitPane(app, pane, "the printf block", async () => finished(await blocks(app, pane), command).length === 1);
    const card = `.pane-shell[data-pane-id="${pane}"] .blocks-tray .block-card:last-child`;
    await clickButton(app, "Explain", card);
    const context = await waitPane(app, pane, "the AI dialog", () =>
      inspect(app, "const s = i.aiDialog.getState(); return s.open ? s.context : null;"),
    );
    assert.equal(context, `Command: ${command}\nExit: 0\nOutput:\nplain-out\n`);
    await inspect(app, "i.aiDialog.getState().close();");
  });

  test("the tray never covers more than a third of a short, narrow pane and scrolls inside it", async () => {
    const tabId = await inspect(app, "return i.layout.getState().activeTabId;");
    await inspect(app, "const s = i.layout.getState(); s.splitPane(args[0], args[1], 'column'); s.splitPane(args[0], args[1], 'column'); s.splitPane(args[0], args[1], 'row'); s.setActivePaneInTab(args[0], args[1]);", [tabId, pane]);
    const measure = () =>
      app.execute(
        `const shell = document.querySelector('.pane-shell[data-pane-id="' + arguments[0] + '"]');
         const body = shell.querySelector('.pane-body').getBoundingClientRect();
         const tray = shell.querySelector('.blocks-tray');
         const list = tray?.querySelector('.blocks-list');
         if (!tray || !list) return null;
         const t = tray.getBoundingClientRect();
         return { pane: shell.getBoundingClientRect().height, body: { top: body.top, bottom: body.bottom, left: body.left, right: body.right },
                  tray: { top: t.top, bottom: t.bottom, left: t.left, right: t.right, height: t.height },
                  cards: list.querySelectorAll('.block-card').length, scrolls: list.scrollHeight > list.clientHeight + 1,
                  newestTop: list.lastElementChild.getBoundingClientRect().top - list.getBoundingClientRect().top };`,
        [pane],
      );
    const m = await waitPane(app, pane, "a tray that has to scroll", async () => {
      const r = await measure();
      return r && r.pane < 300 && r.scrolls ? r : null;
    });
    shot("blocks-tray-short-pane");
    assert.equal(m.cards, 3);
    assert.ok(m.tray.height <= m.pane / 3 + 0.5, JSON.stringify(m));
    assert.ok(m.tray.top >= m.body.top && m.tray.bottom <= m.body.bottom, JSON.stringify(m));
    assert.ok(m.tray.left >= m.body.left && m.tray.right <= m.body.right, JSON.stringify(m));
    assert.ok(Math.abs(m.newestTop) <= 1, `the newest card shows from its top: ${JSON.stringify(m)}`);
  });

  test("on a zsh pane too: typed, recalled and abandoned lines", async () => {
    const zsh = await inspect(app, `
      i.layout.getState().addProfileTab("Zsh", "zsh", ["-f"]);
      return i.layout.getState().tabs.at(-1).activePaneId;`);
    await waitPane(app, zsh, "the first zsh prompt", async () => /[%#] $/m.test(await paneText(app, zsh)));
    await waitPane(app, zsh, "the zsh pane focused", () =>
      app.execute("return document.activeElement?.closest('.terminal-box')?.dataset.paneId === arguments[0]", [zsh]),
    );
    const installed = await app.ipc("shell_integration_install", { shell: "zsh" });
    await typeLine(app, zsh, installed.ok.sourceCommand);
    await waitPane(app, zsh, "the first marked zsh prompt", async () => /[%#] $/.test(await lastLine(app, zsh)));
    await keyLine(app, zsh, "echo zed");
    await waitPane(app, zsh, "the zsh block", async () => finished(await blocks(app, zsh), "echo zed").length === 1);
    pressKey("Up");
    await waitPane(app, zsh, "the recalled zsh line", async () => (await lastLine(app, zsh)).endsWith("echo zed"));
    pressKey("Return");
    typeKeys("echo never-ran");
    await waitPane(app, zsh, "the abandoned zsh line", async () => (await lastLine(app, zsh)).endsWith("echo never-ran"));
    pressKey("ctrl+c");
    await keyLine(app, zsh, "echo after");
    const list = await waitPane(app, zsh, "the zsh block after Ctrl+C", async () => {
      const l = await blocks(app, zsh);
      return finished(l, "echo after").length === 1 ? l : null;
    });
    assert.deepEqual(list.map((b) => [b.command, b.exitCode]), [["echo zed", 0], ["echo zed", 0], ["echo after", 0]]);
  });

  test("the history names the program each pane runs: the default pane's login shell, a profile's own", async () => {
    const first = await inspect(app, "const s = i.layout.getState(); s.setActiveTab(s.tabs[0].id); return s.tabs[0].activePaneId;");
    await waitPane(app, first, "the first pane focused", () =>
      app.execute("return document.activeElement?.closest('.terminal-box')?.dataset.paneId === arguments[0]", [first]),
    );
    const session = await inspect(app, "return Object.values(i.sessions.getState().sessions).find((s) => s.paneId === args[0]).id;", [first]);
    const program = (await app.ipc("pty_foreground", { sessionId: session })).ok.program;
    assert.equal(program, "bash", "the login shell of this run");
    const installed = await app.ipc("shell_integration_install", { shell: "bash" });
    await typeLine(app, first, installed.ok.sourceCommand);
    await waitPane(app, first, "the first marked prompt", async () => /[#$] $/.test(await lastLine(app, first)));
    await typeLine(app, first, "echo in-the-default-pane");
    await waitPane(app, first, "the default pane's block", async () => finished(await blocks(app, first), "echo in-the-default-pane").length === 1);
    await historyWith(app, first, {}, { "echo in-the-default-pane": 1 });
    const rows = (await app.ipc("history_export")).ok;
    const shellOf = (command) => [...new Set(rows.filter((r) => r.command === command).map((r) => r.shell))];
    assert.deepEqual(shellOf("echo in-the-default-pane"), [program]);
    assert.deepEqual(shellOf("echo one"), ["bash"]);
    assert.deepEqual(shellOf("echo zed"), ["zsh"]);
  });
});
