// The keyboard after dialogs, the palette and panel actions, in the real
// window with real keys (xdotool through XTEST): the keys typed right after
// each one reach the pane that received the text or had the keyboard before;
// the palette works from the keyboard; Ctrl+Shift+C copies a selection.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { App, removeQuietly, waitFor } from "./lib/driver.mjs";
import { activateWindow, pressKey, typeKeys, windowOrigin, xdotool } from "./lib/devices.mjs";
import {
  activePaneId,
  clickButton,
  focusedPane,
  inspect,
  layout,
  openPanel,
  paneText,
  sessions,
  shot,
  typedReachesShell,
  waitForText,
} from "./lib/page.mjs";

const shown = (app, css) => app.execute("return !!document.querySelector(arguments[0])", [css]);

async function waitShown(app, css, want, what) {
  await waitFor(async () => (await shown(app, css)) === want, { what: `${what} ${want ? "open" : "closed"}` });
}

// The step's keys go to this pane: it holds the keyboard, and what is typed runs there.
async function keysReach(app, pane, tag) {
  await waitFor(async () => (await focusedPane(app)) === pane, { what: `pane ${pane} focused after ${tag}` });
  await typedReachesShell(app, pane, tag);
}

// The system clipboard, as another program reads it.
const clipboard = () => {
  try {
    return execFileSync("xclip", ["-o", "-selection", "clipboard"], { env: process.env, timeout: 5000 }).toString();
  } catch {
    return null;
  }
};

let app;
const root = mkdtempSync(join(tmpdir(), "ulvaro-keys-"));
before(async () => {
  // A detected AI tool for the command centre: a program of that name on PATH.
  const bin = join(root, "bin");
  mkdirSync(bin, { recursive: true });
  writeFileSync(join(bin, "claude"), "#!/bin/sh\nexit 0\n");
  chmodSync(join(bin, "claude"), 0o755);
  app = await App.launch({ env: { PATH: `${bin}:${process.env.PATH}`, SHELL: "/bin/bash" } });
  await waitFor(async () => (await sessions(app)).length === 1, { what: "the first shell" });
  await activateWindow(app);
  await waitFor(async () => (await focusedPane(app)) === (await activePaneId(app)), { what: "the first pane focused" });
});
after(async () => {
  await app?.close();
  await removeQuietly(root);
});

describe("command palette from the keyboard", () => {
  const highlighted = () =>
    app.execute("return document.querySelector('.palette-entry[data-highlighted] .palette-entry-text > span')?.textContent ?? null");

  test("arrows move the highlight from the first match, Enter runs it and the new pane takes the keys", async () => {
    const before = await activePaneId(app);
    pressKey("ctrl+shift+p");
    await waitShown(app, ".command-palette", true, "the palette");
    await waitFor(() => app.execute("return document.activeElement?.getAttribute('aria-label') === 'Search commands'"), {
      what: "the search field focused",
    });
    typeKeys("split");
    await waitFor(async () => (await highlighted()) === "Split right", { what: "the first match highlighted" });
    for (const [key, want] of [["Down", "Split down"], ["Down", "Split right"], ["Up", "Split down"]]) {
      pressKey(key);
      await waitFor(async () => (await highlighted()) === want, { what: `${want} highlighted after ${key}` });
    }
    shot("palette-highlight");
    pressKey("Return");
    await waitShown(app, ".command-palette", false, "the palette after Enter");
    const pane = await waitFor(async () => {
      const id = await activePaneId(app);
      return id !== before && (await sessions(app)).some((s) => s.paneId === id) ? id : null;
    }, { what: "the new pane's shell" });
    const { tabs, activeTabId } = await layout(app);
    assert.equal(tabs.find((t) => t.id === activeTabId).rootPane.direction, "column");
    await keysReach(app, pane, "palette-enter");
  });

  test("Escape closes the palette and gives the keyboard back to the pane", async () => {
    const pane = await activePaneId(app);
    pressKey("ctrl+shift+p");
    await waitShown(app, ".command-palette", true, "the palette");
    pressKey("Escape");
    await waitShown(app, ".command-palette", false, "the palette after Escape");
    await keysReach(app, pane, "palette-escape");
  });
});

describe("panel actions that type into a pane", () => {
  test("History Insert, then Enter, runs the command once", async () => {
    const pane = await activePaneId(app);
    const command = "echo hist-$((3*3))";
    const added = await app.ipc("history_add", {
      entry: { command, cwd: "", repo: null, shell: "bash", exitCode: 0, durationMs: 1 },
    });
    assert.ok(!("err" in added), added.err);
    await openPanel(app, "History");
    await waitFor(() => app.execute("return [...document.querySelectorAll('.panel-card code')].some((c) => c.textContent === arguments[0])", [command]), {
      what: "the history entry",
    });
    await clickButton(app, "Insert", ".panel-card");
    await waitFor(async () => ((await paneText(app, pane)) ?? "").includes(command), { what: "the inserted command" });
    await waitFor(async () => (await focusedPane(app)) === pane, { what: "the pane focused after Insert" });
    pressKey("Return");
    await waitForText(app, pane, /^hist-9$/m, "the inserted command run by Enter");
    assert.ok(!((await paneText(app, pane)) ?? "").includes(command + command), "the command typed twice");
    await keysReach(app, pane, "after-history");
  });

  test("a snippet's Insert command, and the risk dialog's Escape and Run command", async () => {
    const pane = await activePaneId(app);
    const [insertId, runId] = await inspect(
      app,
      `const s = i.snippets.getState();
       const a = s.add({ name: "greet", command: "echo snip-$((5+5))", folder: "General", tags: [], target: "insert" });
       const b = s.add({ name: "risky", command: "echo ran-$((6+6))", folder: "General", tags: [], target: "run-confirm" });
       return [a.id, b.id];`,
    );
    assert.notEqual(insertId, runId);
    await openPanel(app, "Snippets");
    const card = (id) => `.panel-card[data-snippet-id="${id}"]`;

    await clickButton(app, "Insert", card(insertId));
    await waitShown(app, ".dialog-content", true, "the variable dialog");
    await clickButton(app, "Insert command", ".dialog-content");
    await waitShown(app, ".dialog-content", false, "the variable dialog");
    await waitFor(async () => ((await paneText(app, pane)) ?? "").includes("echo snip-$((5+5))"), { what: "the inserted snippet" });
    await waitFor(async () => (await focusedPane(app)) === pane, { what: "the pane focused after Insert command" });
    pressKey("Return");
    await waitForText(app, pane, /^snip-10$/m, "the inserted snippet run by Enter");
    await keysReach(app, pane, "after-snippet");

    const review = async () => {
      await clickButton(app, "Run", card(runId));
      await clickButton(app, "Review and run", ".dialog-content");
      await waitFor(() => app.execute("return [...document.querySelectorAll('.dialog-content h2')].some((h) => h.textContent === 'Run command?')"), {
        what: "the risk dialog",
      });
    };
    await review();
    pressKey("Escape");
    await waitShown(app, ".dialog-content", false, "the risk dialog after Escape");
    await keysReach(app, pane, "risk-escape");
    assert.doesNotMatch(await paneText(app, pane), /^ran-12$/m);

    await review();
    await clickButton(app, "Run command", ".dialog-content");
    await waitShown(app, ".dialog-content", false, "the risk dialog after Run command");
    await waitForText(app, pane, /^ran-12$/m, "the reviewed command run");
    await keysReach(app, pane, "risk-run");
  });

  test("the AI command centre stays open after Insert; Escape, a press outside and Send leave the keys with the pane", async () => {
    const pane = await activePaneId(app);
    await inspect(app, "return i.aiContext.getState().refresh();");
    await waitFor(() => inspect(app, "return i.aiContext.getState().activeCliId"), { what: "an active AI tool" });
    // A reader of whole lines shows what reached the program, and from which
    // keys; its answers may follow the echo of a line still being typed.
    // A program of its own, not the shell: a shell at its prompt gets a prompt
    // only inserted, never sent.
    typeKeys("clear; echo reader-ready; sed -u 's/^/got:/'\n");
    await waitForText(app, pane, /^reader-ready$/m, "the line reader");
    const prepared = async () => {
      pressKey("ctrl+shift+i");
      await waitShown(app, ".ai-centre", true, "the command centre");
      await clickButton(app, "Prepare prompt", ".ai-centre");
      await waitFor(() => shown(app, ".ai-centre-preview"), { what: "the prepared prompt" });
    };

    const inserted = async (count) => {
      await clickButton(app, "Insert", ".ai-centre");
      await waitFor(async () => (((await paneText(app, pane)) ?? "").match(/got:Generate a command or script for a developer using a terminal\.$/gm) ?? []).length === count, {
        what: `insert ${count}: the prompt's first line`,
      });
      // The dialog stays, and keeps the keyboard while it is open.
      assert.ok(await shown(app, ".ai-centre"), `insert ${count}: the command centre stays open`);
      await waitFor(() => app.execute("return !!document.activeElement?.closest('.ai-centre')"), {
        what: `insert ${count}: the keyboard in the dialog`,
        detail: () => app.execute("const a = document.activeElement; return `focused: ${a?.tagName}.${a?.className}`;"),
      });
    };
    // The prompt's last line waits unsent; the keys typed after the dialog closed end it.
    const lastLineEndedBy = (tag) =>
      waitForText(app, pane, new RegExp(`got:Respond concisely and provide commands separately\\.${tag}$`, "m"), `keys typed after ${tag}`);

    await prepared();
    await inserted(1);
    shot("ai-centre-after-insert");
    pressKey("Escape");
    await waitShown(app, ".ai-centre", false, "the command centre after Escape");
    await waitFor(async () => (await focusedPane(app)) === pane, { what: "the pane focused after Escape" });
    typeKeys("_escape\n");
    await lastLineEndedBy("_escape");

    await prepared();
    await inserted(2);
    // A real press on the backdrop, over the pane, left of the dialog.
    const at = await app.execute(`const d = document.querySelector('.ai-centre').getBoundingClientRect();
      const p = document.querySelector('.terminal-box[data-pane-id="' + arguments[0] + '"]').getBoundingClientRect();
      const x = p.left + 20, y = p.top + p.height / 2;
      return x < d.left ? { x, y } : null;`, [pane]);
    assert.ok(at, "a point over the pane outside the dialog");
    const origin = windowOrigin();
    xdotool("mousemove", "--sync", String(Math.round(origin.x + at.x)), String(Math.round(origin.y + at.y)), "click", "1");
    await waitShown(app, ".ai-centre", false, "the command centre after a press outside");
    await waitFor(async () => (await focusedPane(app)) === pane, { what: "the pane focused after a press outside" });
    typeKeys("_outside\n");
    await lastLineEndedBy("_outside");

    await prepared();
    await clickButton(app, "Send to AI CLI", ".ai-centre");
    await waitShown(app, ".ai-centre", false, "the command centre after Send");
    await waitFor(async () => (((await paneText(app, pane)) ?? "").match(/got:Respond concisely and provide commands separately\.$/gm) ?? []).length === 1, {
      what: "the sent prompt",
    });
    await waitFor(async () => (await focusedPane(app)) === pane, { what: "the pane focused after Send" });
    typeKeys("sent-typed\n");
    await waitForText(app, pane, /got:sent-typed$/m, "keys typed after Send");
    pressKey("ctrl+c");
    await keysReach(app, pane, "after-ai");
  });
});

describe("keyboard copy and paste", () => {
  test("Ctrl+Shift+C copies the selection; without one it copies nothing; Ctrl+Shift+V pastes", async () => {
    const pane = await activePaneId(app);
    typeKeys("clear; echo copy-me-$((2*21))\n");
    await waitForText(app, pane, /^copy-me-42$/m, "the text to copy");
    const select = () =>
      inspect(
        app,
        `const t = i.paneTerminal(args[0]); const b = t.buffer.active;
         for (let y = 0; y < b.length; y++) if (b.getLine(y)?.translateToString(true) === "copy-me-42") { t.select(0, y, 10); return t.getSelection(); }
         return null;`,
        [pane],
      );
    assert.equal(await select(), "copy-me-42");
    pressKey("ctrl+shift+c");
    await waitFor(() => clipboard() === "copy-me-42", { what: "the selection on the clipboard" });

    // Ctrl+Shift+V types what was copied.
    typeKeys("echo pasted-");
    pressKey("ctrl+shift+v");
    await waitFor(async () => ((await paneText(app, pane)) ?? "").includes("echo pasted-copy-me-42"), { what: "the paste typed" });
    pressKey("Return");
    await waitForText(app, pane, /^pasted-copy-me-42$/m, "the pasted line run");

    // No selection: the clipboard keeps its text and the key goes to the terminal.
    await inspect(app, "i.paneTerminal(args[0]).clearSelection();", [pane]);
    typeKeys("echo other-text\n");
    await waitForText(app, pane, /^other-text$/m, "more output");
    pressKey("ctrl+shift+c");
    await keysReach(app, pane, "after-copy");
    assert.equal(clipboard(), "copy-me-42");
  });
});
