// A new user's first start in the real window: the shell-integration scripts
// are there to load from a shell profile, loading one with real keys brings
// command blocks and history, and the log names the program really started.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { App, waitFor } from "./lib/driver.mjs";
import { activateWindow, typeKeys } from "./lib/devices.mjs";
import { activePaneId, focusedPane, inspect, sessions, typedReachesShell } from "./lib/page.mjs";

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
