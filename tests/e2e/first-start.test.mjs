// A new user's first start in the real window: the shell-integration scripts
// are there to load from a shell profile, loading one with real keys brings
// command blocks and history, the log names the program really started, and
// a stored font is the one the first shell starts with.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, realpathSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { App, BUILD_DIR, descendantsOf, removeQuietly, waitFor } from "./lib/driver.mjs";
import { activateWindow, typeKeys } from "./lib/devices.mjs";
import { activePaneId, focusedPane, inspect, sessions, typedReachesShell, waitForText } from "./lib/page.mjs";

let app;
let folder;
before(async () => {
  app = await App.launch({ env: { SHELL: "/bin/bash" } });
  folder = join(app.home, "data", "Ulvaro");
  await waitFor(async () => (await sessions(app)).length === 1, { what: "the first shell" });
  await activateWindow(app);
});
after(() => app?.close());

test("the three scripts are written at start-up as the install command writes them", async () => {
  for (const [shell, file, load] of [
    ["zsh", "ulvo.zsh", "source"],
    ["bash", "ulvo.bash", "source"],
    ["powershell", "ulvo.ps1", "."],
  ]) {
    const path = join(folder, "shell-integration", file);
    assert.ok(existsSync(path), `${file} written at start-up`);
    const atStart = readFileSync(path, "utf8");
    const reply = await app.ipc("shell_integration_install", { shell });
    assert.deepEqual(reply.ok, { path, sourceCommand: `${load} '${path}'` });
    assert.equal(readFileSync(path, "utf8"), atStart, `${file} as the command writes it`);
  }
});

test("loading the bash script by hand brings blocks and history", async () => {
  const pane = await activePaneId(app);
  await waitFor(async () => (await focusedPane(app)) === pane, { what: "the pane focused" });
  typeKeys(`source '${join(folder, "shell-integration", "ulvo.bash")}'\n`);
  await typedReachesShell(app, pane, "integrated");
  await waitFor(
    async () => {
      const found = await app.ipc("history_export");
      return (found.ok ?? []).some((e) => e.command === "echo integrated-$((40+2))" && e.exitCode === 0);
    },
    { what: "the command in the history" },
  );
  const blocks = await inspect(app, "return (i.blocks.getState().blocks[args[0]] ?? []).map((b) => b.command);", [pane]);
  assert.ok(blocks.includes("echo integrated-$((40+2))"), JSON.stringify(blocks));
});

test("the log names the login shell the pane started, not the stored default name", async () => {
  const log = readFileSync(join(folder, "logs", "ulvo.log"), "utf8").replace(/\x1b\[[0-9;]*m/g, "");
  const created = log.split("\n").filter((l) => l.includes("PTY session created"));
  assert.ok(created.length >= 1, log);
  for (const line of created) {
    assert.match(line, /command=\/(usr\/)?bin\/bash /);
    assert.doesNotMatch(line, /powershell/i);
  }
});

test("the first tab's shell starts at the grid of the stored font", async () => {
  // The login shell reports its size before anything could resize it: a
  // first pane made with the default font would show the default grid here.
  const data = mkdtempSync(join(tmpdir(), "ulvaro-font-"));
  mkdirSync(join(data, "Ulvaro"));
  writeFileSync(join(data, "Ulvaro", "config.json"), JSON.stringify({ fontSize: 22, lineHeight: 1.4 }));
  const shell = join(data, "sized-shell");
  writeFileSync(shell, "#!/bin/sh\nstty size\nexec /bin/sh\n", { mode: 0o755 });
  const sized = await App.launch({ env: { SHELL: shell, XDG_DATA_HOME: data } });
  try {
    const pane = await waitFor(async () => (await sessions(sized))[0]?.paneId, { what: "the first shell" });
    const grid = await inspect(sized, "const t = i.paneTerminal(args[0]); return { size: `${t.rows} ${t.cols}`, font: t.options.fontSize };", [pane]);
    assert.equal(grid.font, 22);
    await waitForText(sized, pane, new RegExp(`^${grid.size}$`, "m"), `the shell's first stty size ${grid.size}`);
  } finally {
    await sized.close();
    removeQuietly(data);
  }
});

test("the font stacks lose only names no font here carries, and draw the same text", async () => {
  const pane = await activePaneId(app);
  const stacks = await inspect(
    app,
    `const sheet = (v) => { for (const s of document.styleSheets) for (const r of s.cssRules) if (r.selectorText === ":root" && r.style.getPropertyValue(v)) return r.style.getPropertyValue(v).trim(); return null; };
     const now = getComputedStyle(document.documentElement);
     return [
       [sheet("--font-ui"), now.getPropertyValue("--font-ui").trim()],
       [sheet("--font-mono"), now.getPropertyValue("--font-mono").trim()],
       [i.config.getState().config.fontFamily, i.paneTerminal(args[0]).options.fontFamily],
     ];`,
    [pane],
  );
  const installed = new Set(execFileSync("fc-list", [":", "family"], { encoding: "utf8" }).split(/[,\n]/).map((f) => f.trim().toLowerCase()));
  const names = (stack) => stack.split(",").map((n) => n.trim().replace(/^["']|["']$/g, ""));
  for (const [stored, used] of stacks) {
    assert.ok(stored && used, JSON.stringify(stacks));
    const dropped = names(stored).filter((n) => !names(used).includes(n));
    for (const n of dropped) assert.ok(!installed.has(n.toLowerCase()), `${n} is installed yet left out of ${used}`);
    // The same font for the same text, in every weight the page uses.
    const widths = await app.execute(
      `const c = document.createElement("canvas").getContext("2d");
       return [400, 500, 600, 700].map((w) => [arguments[0], arguments[1]].map((s) => { c.font = w + " 13px " + s; return c.measureText("Ulvaro Wim 0123 ~=>").width; }));`,
      [stored, used],
    );
    for (const [a, b] of widths) assert.equal(b, a, `${used} draws as ${stored} does`);
  }
  // Without any of the window's named fonts, its stack falls to the family
  // the font configuration gives system-ui, named in its place.
  const systemUi = execFileSync("fc-match", ["-f", "%{family[0]}", "system-ui"], { encoding: "utf8" });
  assert.equal((await app.ipc("fonts_system_ui")).ok, systemUi);
  if (!names(stacks[0][0]).some((n) => installed.has(n.toLowerCase()))) assert.equal(stacks[0][1], `"${systemUi}", sans-serif`);
});

test("system-ui is named by the family the user's font rules give it, and draws as the web view's own", async () => {
  // A rule of the user's, read by the app and the web view alike.
  const config = mkdtempSync(join(tmpdir(), "ulvaro-fc-"));
  mkdirSync(join(config, "fontconfig"));
  writeFileSync(
    join(config, "fontconfig", "fonts.conf"),
    '<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n<fontconfig>\n' +
      "<alias><family>system-ui</family><prefer><family>Nowhere UI</family><family>DejaVu Serif</family></prefer></alias>\n</fontconfig>\n",
  );
  const ruled = await App.launch({ env: { XDG_CONFIG_HOME: config } });
  try {
    await waitFor(async () => (await sessions(ruled)).length === 1, { what: "the first shell under the user's font rule" });
    assert.equal((await ruled.ipc("fonts_system_ui")).ok, "DejaVu Serif");
    const stack = await ruled.execute(`return getComputedStyle(document.documentElement).getPropertyValue("--font-ui").trim();`);
    assert.ok(stack.endsWith('"DejaVu Serif", sans-serif'), stack);
    const widths = await ruled.execute(
      `const c = document.createElement("canvas").getContext("2d");
       return [400, 600].map((w) => ["system-ui", '"DejaVu Serif"', "sans-serif"].map((s) => { c.font = w + " 13px " + s; return c.measureText("Ulvaro Wim 0123 ~=>").width; }));`,
    );
    for (const [system, named, sans] of widths) {
      assert.equal(named, system, "the named family draws as system-ui does");
      assert.notEqual(sans, system, "the rule changed what system-ui draws in");
    }
  } finally {
    await ruled.close();
    removeQuietly(config);
  }
});

// The initial environment of a process, as its exec gave it.
function environmentOf(pid) {
  const entries = readFileSync(`/proc/${pid}/environ`, "utf8").split("\0").filter(Boolean);
  return Object.fromEntries(entries.map((e) => [e.slice(0, e.indexOf("=")), e.slice(e.indexOf("=") + 1)]));
}

test("the web process alone starts with the build's busiest libraries preloaded", () => {
  const cache = readFileSync(join(BUILD_DIR, "CMakeCache.txt"), "utf8");
  const listed = /^ULVARO_WEB_PROCESS_FIRST:INTERNAL=(.*)$/m.exec(cache)?.[1] ?? "";
  const preload = listed ? listed.split(";").join(":") : undefined;
  const programs = descendantsOf(app.appPid).map((pid) => {
    try {
      return { pid, exe: realpathSync(`/proc/${pid}/exe`) };
    } catch {
      return { pid, exe: "" };
    }
  });
  const named = (name) => programs.filter((p) => p.exe.endsWith(`/${name}`));
  assert.equal(named("WebKitWebProcess").length, 1, JSON.stringify(programs));
  assert.equal(environmentOf(named("WebKitWebProcess")[0].pid).LD_PRELOAD, preload);
  for (const other of [...named("WebKitNetworkProcess"), ...named("bash")])
    assert.equal(environmentOf(other.pid).LD_PRELOAD, undefined, other.exe);
  assert.ok(named("bash").length > 0, "the first tab's shell is among them");
});

test("the first page takes the shell's replies to its early questions, and a reloaded page asks afresh", async () => {
  const questions = JSON.parse(readFileSync(join(BUILD_DIR, "frontend-dist", "early-questions.json"), "utf8"));
  const taken = await inspect(app, "return [...i.earlyTaken()];");
  assert.deepEqual([...taken].sort(), questions.map((q) => q.key).sort());
  assert.equal(await app.execute("return window.__ULVARO_IPC__.early ?? null;"), null, "nothing left over");
  // Last in this file: the reload replaces the page the other tests used.
  await app.execute("location.reload();");
  await waitFor(() => app.execute("return !!(window.__ulvaroInspect && document.querySelector('.xterm-rows'))"), { what: "the reloaded page's first pane" });
  assert.deepEqual(await inspect(app, "return [...i.earlyTaken()];"), []);
  const stored = (await app.ipc("get_config")).ok;
  assert.equal(await inspect(app, "return i.config.getState().config.fontSize;"), stored.fontSize);
});
