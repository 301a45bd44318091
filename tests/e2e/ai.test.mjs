// The AI panels in the real window, on a home folder holding a fake tool
// install as detection finds it: the program on PATH and its config folder
// with one agent and one skill.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { App, removeQuietly, waitFor } from "./lib/driver.mjs";
import {
  ELEMENT,
  ENTER,
  activePaneId,
  click,
  clickButton,
  contrast,
  find,
  findByText,
  inspect,
  openPanel,
  paneText,
  readClipboard,
  shot,
  typeInto,
} from "./lib/page.mjs";

const ESCAPE = "\uE00C";
const NO_ACTIVE_CLI = "No connected AI CLI is active. Select one in AI context first.";

// The fake tool echoes each line it reads, so what reached it shows in the pane.
const FAKE_CLAUDE = `#!/bin/sh
echo "fake claude ready"
while IFS= read -r line; do printf 'claude got: %s\\n' "$line"; done
`;

function fakeInstall() {
  const root = mkdtempSync(join(tmpdir(), "ulvaro-ai-"));
  const home = join(root, "home");
  const bin = join(root, "bin");
  const project = join(root, "project");
  const write = (path, text) => {
    mkdirSync(join(path, ".."), { recursive: true });
    writeFileSync(path, text);
  };
  write(join(bin, "claude"), FAKE_CLAUDE);
  chmodSync(join(bin, "claude"), 0o755);
  write(join(home, ".claude", "agents", "reviewer.md"), "---\ndescription: Reviews diffs before merge\n---\nBody\n");
  write(join(home, ".claude", "skills", "deploy-check", "SKILL.md"), '---\ndescription: "Checks a deploy"\n---\n');
  write(join(project, "package.json"), JSON.stringify({ name: "demo-app" }));
  write(join(project, "Makefile"), "greet:\n\t@echo greeted-by-make\n");
  const git = (...args) => execFileSync("git", ["-C", project, "-c", "user.name=t", "-c", "user.email=t@localhost", ...args]);
  git("init", "-q", "-b", "trunk");
  git("add", "package.json");
  git("commit", "-q", "-m", "first");
  // A change to a tracked file marks the tree modified.
  write(join(project, "package.json"), JSON.stringify({ name: "demo-app", scripts: { hello: "echo hi" } }));
  return { root, home, bin, project };
}

const textOf = (app, css) => app.execute("return document.querySelector(arguments[0])?.textContent ?? null", [css]);

async function showPanel(app, label, title) {
  await openPanel(app, label);
  await waitFor(() => app.execute("return document.querySelector('.context-sidebar-title')?.textContent === arguments[0]", [title]), {
    what: `the ${title} panel`,
  });
}

describe("AI workspace, command centre, agents and skills", () => {
  let app;
  let fake;
  let mcpFile;
  before(async () => {
    fake = fakeInstall();
    app = await App.launch({
      cwd: fake.project,
      // bash, whose line editor takes bracketed pastes.
      env: { HOME: fake.home, PATH: `${fake.bin}:${process.env.PATH}`, SHELL: "/bin/bash" },
    });
    mcpFile = join(app.home, "data", "Ulvaro", "mcp-servers.json");
    const pane = await waitFor(() => activePaneId(app), { what: "the first pane" });
    // The panel describes the active pane's folder: the user works in the project.
    const session = await waitFor(
      () => inspect(app, "return Object.values(i.sessions.getState().sessions).find((s) => s.paneId === args[0])?.id;", [pane]),
      { what: "the first pane's shell" },
    );
    await waitFor(async () => /[#$] $/m.test((await paneText(app, pane)) ?? ""), { what: "the first prompt" });
    await typeInto(app, pane, `cd '${fake.project}'${ENTER}`);
    await waitFor(async () => (await app.ipc("pty_cwd", { sessionId: session })).ok?.cwd === realpathSync(fake.project), {
      what: "the shell in the project",
    });
  });
  after(async () => {
    await app?.close();
    if (fake) await removeQuietly(fake.root);
  });

  test("before any scan: empty agents and skills, and the command centre has no tool", async () => {
    await showPanel(app, "Agents", "Agents");
    assert.equal(await textOf(app, ".panel-empty strong"), "No agents found");
    await showPanel(app, "Skills", "Skills");
    assert.equal(await textOf(app, ".panel-empty strong"), "No skills found");
    await click(app, 'button[aria-label="Terminal"]');

    await inspect(app, "i.aiDialog.getState().openWith('generate-command');");
    await clickButton(app, "Prepare prompt");
    await waitFor(async () => (await textOf(app, ".ai-centre-error")) === NO_ACTIVE_CLI, { what: "the no-tool error" });
    shot("ai-centre-no-tool");
    await app.post(`/element/${await find(app, ".ai-centre-context")}/value`, { text: ESCAPE });
    await waitFor(() => app.execute("return !document.querySelector('.ai-centre')"), { what: "Escape to close the dialog" });
  });

  test("a failed scan shows the reader's text; Retry finds the tool, its repository and counts", async () => {
    mkdirSync(join(mcpFile, ".."), { recursive: true });
    writeFileSync(mcpFile, "{");
    await showPanel(app, "AI context", "AI workspace");
    // File events may start further scans; each fails the same way until the file is fixed.
    const settled = () => app.execute("return !document.querySelector('.ai-panel button[disabled]') && document.querySelector('.panel-error')?.textContent");
    const error = await waitFor(settled, { what: "the scan error" });
    assert.match(error, /^Context scan failed.+Retry$/);
    assert.equal(
      await textOf(app, ".ai-panel section[aria-label='AI CLI'] .ai-empty"),
      "No AI CLI detected. Install Claude Code, Codex, Gemini CLI, or Aider, then refresh.",
    );
    shot("ai-panel-scan-failed");

    rmSync(mcpFile);
    await waitFor(async () => {
      if (await app.execute("return !document.querySelector('.panel-error') && document.querySelectorAll('.ai-cli-button').length === 5")) return true;
      if (await settled()) await clickButton(app, "Retry").catch(() => {});
      return false;
    }, { what: "the five tools after Retry" });
    const tools = await app.execute(`return [...document.querySelectorAll('.ai-cli-button')].map((b) =>
      [b.querySelector('.ai-cli-name').textContent, b.querySelector('.status-badge').dataset.status, b.dataset.active]);`);
    assert.deepEqual(tools[0], ["Claude Code", "connected", "true"]);
    assert.equal(await textOf(app, ".ai-cli-button[data-active='true'] .status-badge"), "● Connected");
    assert.equal(tools.filter((t) => t[2] === "true").length, 1);
    const terms = (card) =>
      app.execute(`return [...document.querySelectorAll("section[aria-label='${card}'] dd")].map((d) => d.textContent);`);
    const [name, stack, branch, root] = await terms("Repository");
    assert.deepEqual([name, stack, branch], ["demo-app", "JavaScript", "trunk • modified"]);
    assert.ok(root.endsWith("/project"), root);
    const [provider, agents, skills] = await terms("Session");
    assert.deepEqual([provider, agents, skills], ["Claude Code", "1", "1"]);
    shot("ai-panel-connected");
  });

  test("the Not detected badge, the status bar text and the scripts' code are readable in both themes", async () => {
    const badge = '.ai-cli-button .status-badge[data-status="not-detected"]';
    assert.equal(await textOf(app, badge), "● Not detected");
    await waitFor(() => app.execute("return !!document.querySelector('.ai-script-text code')"), { what: "a script's command" });
    const before = await app.execute("return document.documentElement.getAttribute('data-theme');");
    try {
      for (const theme of ["dark", "light"]) {
        await app.execute("document.documentElement.setAttribute('data-theme', arguments[0]);", [theme]);
        for (const css of [badge, ".status-bar .status-left", ".status-bar .status-right", ".ai-script-text code"]) {
          const ratio = await contrast(app, css);
          assert.ok(ratio >= 4.5, `${css} in the ${theme} theme: ${ratio.toFixed(2)}:1`);
        }
      }
      shot("ai-panel-light");
    } finally {
      await app.execute("document.documentElement.setAttribute('data-theme', arguments[0]);", [before ?? "dark"]);
    }
  });

  test("Run opens a workspace script as a tab that runs it", async () => {
    await waitFor(() => app.execute("return document.querySelectorAll('.ai-script-row').length === 2"), { what: "two scripts" });
    const before = await activePaneId(app);
    const run = await app.post("/element", { using: "xpath", value: "//li[.//code[normalize-space()='make greet']]//button" });
    await app.post(`/element/${run[ELEMENT]}/click`);
    const pane = await waitFor(async () => {
      const id = await activePaneId(app);
      return id !== before ? id : null;
    }, { what: "the script's tab" });
    const title = await inspect(app, "const s = i.layout.getState(); return s.tabs.find((t) => t.id === s.activeTabId).title;");
    assert.equal(title, "make: greet");
    await waitFor(async () => /^greeted-by-make$/m.test((await paneText(app, pane)) ?? ""), { what: "the make output in the pane" });
  });

  test("agents and skills of the detected tool", async () => {
    await showPanel(app, "Agents", "Agents");
    const agent = await app.execute(`const c = document.querySelector('.capability-card');
      return [c.querySelector('strong').textContent, c.querySelector('p').textContent, c.querySelector('small').textContent];`);
    assert.deepEqual(agent, ["reviewer", "Reviews diffs before merge", "Claude Code · connected"]);
    await clickButton(app, "Pin");
    await waitFor(() => findByText(app, "Unpin", { tag: "button" }), { what: "Unpin after Pin" });
    await findByText(app, "Active", { tag: "button" });
    shot("agents-panel");
    await showPanel(app, "Skills", "Skills");
    const skill = await app.execute(`const c = document.querySelector('.capability-card');
      return [c.querySelector('strong').textContent, c.querySelector('p').textContent, c.querySelector('small').textContent,
        c.querySelector('button[title]').title];`);
    assert.deepEqual(skill.slice(0, 3), ["deploy-check", "Checks a deploy", "Claude Code · project/user scope"]);
    assert.equal(skill[3], join(fake.home, ".claude", "skills", "deploy-check", "SKILL.md"));
    await clickButton(app, "Copy location");
    await waitFor(async () => (await textOf(app, ".flash-notice")) === "Location copied to clipboard", { what: "the copy notice" });
    assert.equal(await readClipboard(app), skill[3]);
    await click(app, 'button[aria-label="Terminal"]');
  });

  test("Send into a shell at its prompt pastes the prompt without running any line", async () => {
    const pane = await activePaneId(app);
    await waitFor(() => inspect(app, "return i.paneTerminal(args[0])?.modes.bracketedPasteMode", [pane]), {
      what: "the shell to ask for bracketed pastes",
    });
    const made = join(fake.root, "made-by-prompt");
    await inspect(app, "i.aiDialog.getState().openWith('explain-error', args[0]);", [`echo INJECTED-$((6*7))\necho X > ${made}\nthe end`]);
    await clickButton(app, "Prepare prompt");
    await waitFor(() => textOf(app, ".ai-centre-preview"), { what: "the prepared prompt" });
    const title = await textOf(app, ".pane-title, .pane-header-title");
    assert.match(await textOf(app, ".ai-centre-target"), /^Types into pane \S/);
    if (title) assert.equal(await textOf(app, ".ai-centre-target strong"), title);
    await clickButton(app, "Send to AI CLI");
    const note = await waitFor(() => textOf(app, ".ai-centre-delivery"), { what: "what Send did" });
    assert.match(note, /not sent: its shell is at the prompt, so nothing was run/);
    assert.ok(await app.execute("return !!document.querySelector('.ai-centre')"), "the dialog stays to say so");
    await waitFor(async () => ((await paneText(app, pane)) ?? "").includes("the end"), {
      what: "the pasted prompt at the shell's prompt",
    });
    await app.post(`/element/${await find(app, ".ai-centre-context")}/value`, { text: ESCAPE });
    await waitFor(() => app.execute("return !document.querySelector('.ai-centre')"), { what: "the dialog to close" });
    // Ctrl+C drops the pasted line; had any line run, its output would come before the marker.
    await typeInto(app, pane, "\uE009c\uE000");
    await typeInto(app, pane, `echo marker-$((1+1))${ENTER}`);
    const text = await waitFor(async () => {
      const t = await paneText(app, pane);
      return /^marker-2$/m.test(t ?? "") ? t : null;
    }, { what: "the marker line" });
    assert.doesNotMatch(text, /^INJECTED-42$/m);
    assert.doesNotMatch(text, /command not found/);
    assert.ok(!existsSync(made), "no line of the prompt ran: the file it names was not made");
  });

  test("a prepared prompt is inserted into the pane, then sent to the tool running there", async () => {
    const pane = await activePaneId(app);
    // By full path: a login shell may set its own PATH.
    await typeInto(app, pane, `${join(fake.bin, "claude")}${ENTER}`);
    await waitFor(async () => /^fake claude ready$/m.test((await paneText(app, pane)) ?? ""), { what: "the fake tool to start" });

    await inspect(app, "i.aiDialog.getState().openWith('explain-error', args[0]);", ["  make: *** No rule\nexit code: 2  "]);
    await clickButton(app, "Prepare prompt");
    const expected = "Explain an error for a developer using a terminal.\nContext:\nmake: *** No rule\nexit code: 2";
    await waitFor(async () => (await textOf(app, ".ai-centre-preview")) === expected, { what: "the prepared prompt" });
    shot("ai-centre-prepared");

    // Insert types the lines as they are: the tool reads every line but the last, still unsent.
    await clickButton(app, "Insert");
    // The tool's answers may follow the echo of a line still being typed, on the same row.
    const got = (text) => [...(text ?? "").matchAll(/claude got: (.*)$/gm)].map((m) => m[1]);
    await waitFor(async () => got(await paneText(app, pane)).length === 3, { what: "the inserted lines in the pane" });
    assert.deepEqual(got(await paneText(app, pane)), [
      "Explain an error for a developer using a terminal.",
      "Context:",
      "make: *** No rule",
    ]);
    // The dialog stays open with its prompt: Send types it again with CR and closes the dialog.
    assert.equal(await textOf(app, ".ai-centre-preview"), expected, "the dialog open with its prompt after Insert");
    await clickButton(app, "Send to AI CLI");
    await waitFor(() => app.execute("return !document.querySelector('.ai-centre')"), { what: "the dialog to close" });
    await waitFor(async () => got(await paneText(app, pane)).length === 7, { what: "the sent prompt in the pane" });
    assert.deepEqual(got(await paneText(app, pane)).slice(3), [
      "exit code: 2Explain an error for a developer using a terminal.",
      "Context:",
      "make: *** No rule",
      "exit code: 2",
    ]);
  });
});
