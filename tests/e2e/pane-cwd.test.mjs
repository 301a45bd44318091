// The folder a pane's shell is in, in the real window with real bash and
// real keys: the AI workspace describes it, the history records it, and a
// restart reopens each pane there.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, realpathSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { App, removeQuietly, waitFor } from "./lib/driver.mjs";
import { activateWindow, pressKey, typeKeys } from "./lib/devices.mjs";
import { click, clickButton, closeAfterKeys, focusedPane, inspect, layout, openPanel, paneText, shot } from "./lib/page.mjs";

const lastLine = async (app, pane) => ((await paneText(app, pane)) ?? "").split("\n").at(-1);
// Waits with room for a loaded machine; a failure shows the end of the pane.
const waitPane = (app, pane, what, fn) =>
  waitFor(fn, { what, timeout: 60000, detail: async () => `the pane ends with ${JSON.stringify(((await paneText(app, pane)) ?? "").slice(-400))}` });
const atPrompt = (app, pane, what) => waitPane(app, pane, what, async () => /[#$] $/.test(await lastLine(app, pane)));
const sessionOf = (app, pane) =>
  inspect(app, "return Object.values(i.sessions.getState().sessions).find((s) => s.paneId === args[0])?.id ?? null;", [pane]);
const leafCwd = (app, pane) =>
  inspect(
    app,
    `const find = (n) => (n.kind === "leaf" ? (n.id === args[0] ? n : null) : n.children.map(find).find(Boolean) ?? null);
     for (const t of i.layout.getState().tabs) { const l = find(t.rootPane); if (l) return l.cwd ?? null; }
     return null;`,
    [pane],
  );

// Focuses the pane with a click, types the line with real keys and runs it.
async function runLine(app, pane, line) {
  if ((await focusedPane(app)) !== pane) await click(app, `.terminal-box[data-pane-id="${pane}"]`);
  await waitFor(async () => (await focusedPane(app)) === pane, { what: `pane ${pane} focused` });
  await atPrompt(app, pane, `the prompt before ${line}`);
  typeKeys(line);
  await waitPane(app, pane, `the echo of ${line}`, async () => (await lastLine(app, pane)).endsWith(line));
  pressKey("Return");
}

describe("a pane's working directory", () => {
  const root = realpathSync(mkdtempSync(join(tmpdir(), "ulvaro-cwd-")));
  const home = join(root, "home");
  const project = join(root, "proj");
  const other = join(root, "other");
  const env = { HOME: home, XDG_DATA_HOME: join(home, ".local", "share"), SHELL: "/bin/bash" };
  let app;
  let first;

  before(async () => {
    for (const dir of [join(home, ".local", "share"), project, other]) mkdirSync(dir, { recursive: true });
    writeFileSync(join(home, ".bashrc"), "PS1='\\$ '\nsource ~/.local/share/Ulvaro/shell-integration/ulvo.bash\n");
    writeFileSync(join(project, "package.json"), JSON.stringify({ name: "proj", scripts: { dev: "vite", build: "vite build", test: "vitest" } }));
    execFileSync("git", ["init", "-q", "-b", "feature/x", project]);
    app = await App.launch({ env });
    first = await waitFor(() => inspect(app, "return Object.values(i.sessions.getState().sessions)[0]?.paneId;"), { what: "the first shell" });
    await atPrompt(app, first, "the first prompt");
    await activateWindow(app);
  });
  after(async () => {
    if (app) await closeAfterKeys(app);
    await removeQuietly(root);
  });

  test("after cd into a repository the history row of a command run there has its folder and root", async () => {
    await runLine(app, first, `cd '${project}'`);
    await runLine(app, first, "echo in-the-project");
    const row = await waitFor(
      async () => (await app.ipc("history_export")).ok?.find((r) => r.command === "echo in-the-project"),
      { what: "the command's history row" },
    );
    assert.equal(row.cwd, project);
    assert.equal(row.repo, project);
    const session = await sessionOf(app, first);
    assert.deepEqual((await app.ipc("pty_cwd", { sessionId: session })).ok, { cwd: project });
    // Completion ranks what was run here first.
    const found = (await app.ipc("history_search", { query: "echo in", cwd: project, limit: 5 })).ok;
    assert.equal(found[0]?.command, "echo in-the-project");
  });

  test("the AI workspace shows the pane's branch and scripts after Refresh", async () => {
    await openPanel(app, "AI context");
    await waitFor(() => app.execute("return document.querySelector('.context-sidebar-title')?.textContent === 'AI workspace'"), {
      what: "the AI workspace",
    });
    // The opening scan may still run ("Scanning…").
    await waitFor(() => clickButton(app, "Refresh context").then(() => true), { what: "Refresh context pressed" });
    const terms = () => app.execute("return [...document.querySelectorAll(\"section[aria-label='Repository'] dd\")].map((d) => d.textContent);");
    const [name, , branch, shownRoot] = await waitFor(async () => {
      const t = await terms();
      return t.length === 4 ? t : null;
    }, { what: "the repository card" });
    assert.deepEqual([name, branch, shownRoot], ["proj", "feature/x", project]);
    const scripts = await waitFor(async () => {
      const list = await app.execute("return [...document.querySelectorAll('.ai-script-row strong')].map((e) => e.textContent);");
      return list.length === 3 ? list : null;
    }, { what: "the three package scripts" });
    assert.deepEqual(scripts.sort(), ["build", "dev", "test"]);
    shot("ai-panel-pane-folder");
    // The watcher looks at the pane's folder too: a manifest changed there from outside shows.
    writeFileSync(join(project, "package.json"), JSON.stringify({ name: "proj-renamed", scripts: { dev: "vite" } }));
    await waitFor(async () => (await terms())[0] === "proj-renamed", { what: "the renamed project after the watcher's event" });
    await click(app, 'button[aria-label="Terminal"]');
  });

  test("a restart reopens two panes each in its own folder", async () => {
    await click(app, 'button[aria-label="Split right"]');
    const second = await waitFor(async () => {
      const id = (await layout(app)).tabs[0].activePaneId;
      return id !== first && (await sessionOf(app, id)) ? id : null;
    }, { what: "the second pane's shell" });
    await atPrompt(app, second, "the second pane's prompt");
    await runLine(app, second, `cd '${other}'`);
    await waitFor(async () => (await leafCwd(app, second)) === other, { what: "the second pane's folder recorded" });
    assert.equal(await leafCwd(app, first), project);
    const file = join(env.XDG_DATA_HOME, "Ulvaro", "session.json");
    await waitFor(() => {
      if (!existsSync(file)) return false;
      const text = readFileSync(file, "utf8");
      return text.includes(JSON.stringify(project)) && text.includes(JSON.stringify(other));
    }, { what: "session.json with both folders" });
    await closeAfterKeys(app);

    app = await App.launch({ env });
    await waitFor(async () => Object.keys(await inspect(app, "return i.sessions.getState().sessions;")).length === 2, {
      what: "both restored panes' shells",
    });
    await activateWindow(app);
    for (const [pane, folder] of [
      [first, project],
      [second, other],
    ]) {
      await runLine(app, pane, "pwd");
      await waitPane(app, pane, `pwd in pane ${pane} printing ${folder}`, async () =>
        ((await paneText(app, pane)) ?? "").split("\n").some((l) => l.trimEnd() === folder),
      );
    }
  });
});
