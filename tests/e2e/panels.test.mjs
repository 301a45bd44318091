// The MCP, port, history and snippet panels in the real window, against the
// real back end: a stdio MCP server script, real listeners, the history table
// and a live shell.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createServer } from "node:net";
import { after, before, describe, test } from "node:test";
import { App, processGone, removeQuietly, waitFor } from "./lib/driver.mjs";
import {
  activePaneId,
  clickButton,
  find,
  inspect,
  openPanel,
  paneText,
  readClipboard,
  sessions,
  shot,
  texts,
  typeIntoLabelled,
} from "./lib/page.mjs";

const cardText = (app, css) => app.execute("return document.querySelector(arguments[0])?.textContent ?? null;", [css]);

// A listener in a child process of its own, so stopping it ends nothing else.
function listener(port) {
  const child = spawn(
    process.execPath,
    ["-e", `require("net").createServer().listen(${port}, "127.0.0.1", () => console.log("up"))`],
    { stdio: ["ignore", "pipe", "inherit"] },
  );
  const up = new Promise((resolve, reject) => {
    child.stdout.once("data", resolve);
    child.once("exit", (code) => reject(new Error(`listener on ${port} exited with ${code}`)));
  });
  return { child, up };
}

// A listener on a port of the common development set: 5173 first, the next
// free one when something else on the machine already holds it.
async function devListener() {
  for (const port of [5173, 4173, 3000, 3001, 4200, 5000, 8000, 8080, 8787]) {
    const l = listener(port);
    try {
      await l.up;
      return { ...l, port };
    } catch {}
  }
  throw new Error("every port of the development set is taken");
}

describe("side panels", () => {
  let app;
  let scratch;
  let opened;
  before(async () => {
    scratch = mkdtempSync(join(tmpdir(), "ulvaro-e2e-panels-"));
    // The browser opener records what it was asked to open.
    opened = join(scratch, "opened-urls");
    mkdirSync(join(scratch, "bin"));
    writeFileSync(join(scratch, "bin", "xdg-open"), `#!/bin/sh\necho "$1" >> '${opened}'\n`);
    chmodSync(join(scratch, "bin", "xdg-open"), 0o755);
    app = await App.launch({ env: { PATH: `${join(scratch, "bin")}:${process.env.PATH}` } });
    await waitFor(async () => (await sessions(app)).length === 1, { what: "the first shell" });
  });
  after(async () => {
    await app?.close();
    await removeQuietly(scratch);
  });

  test("an MCP server is started, shows its error output, and is stopped", async () => {
    const script = join(scratch, "fake-mcp.sh");
    writeFileSync(script, '#!/bin/sh\necho "fake server ready on $1" >&2\nexec sleep 600\n');
    chmodSync(script, 0o755);

    await openPanel(app, "MCP servers");
    await waitFor(() => cardText(app, ".panel-empty"), { what: "the empty MCP list" });
    await clickButton(app, "Add MCP server");
    await typeIntoLabelled(app, "Name", "fake");
    await typeIntoLabelled(app, "Command", script);
    await typeIntoLabelled(app, "Arguments", "  alpha   beta ");
    await clickButton(app, "Save server");

    const card = "[data-server-id]";
    await waitFor(async () => (await cardText(app, card))?.includes(`${script} alpha beta`), {
      what: "the saved server's card with its split arguments",
    });
    assert.match(await cardText(app, `${card} .status-badge`), /● Disconnected/);

    await clickButton(app, "Start", card);
    await waitFor(async () => (await cardText(app, `${card} .status-badge`)) === "● Connected", {
      what: "the server to be connected",
    });
    await clickButton(app, "Logs", card);
    await waitFor(async () => (await cardText(app, '[aria-label="fake logs"] pre')) === "fake server ready on alpha", {
      what: "the captured error output under Logs",
    });
    await clickButton(app, "Test", card);
    await waitFor(async () => /\d+ms health-check latency/.test(await cardText(app, card)), { what: "the test latency" });

    await clickButton(app, "Stop", card);
    await waitFor(async () => (await cardText(app, `${card} .status-badge`)) === "● Disconnected", {
      what: "the server to be stopped",
    });
  });

  test("MCP results come into view with the focus: a failed start, the log at its newest line, the form; an exit shows Error by itself", async () => {
    const chatty = join(scratch, "chatty-mcp.sh");
    writeFileSync(chatty, '#!/bin/sh\nfor i in $(seq 1 60); do echo "line $i" >&2; done\nexec sleep 600\n');
    chmodSync(chatty, 0o755);
    const quitter = join(scratch, "quitter-mcp.sh");
    const go = join(scratch, "quitter-go");
    // Runs until the test lets it go, then ends with status 3.
    writeFileSync(quitter, `#!/bin/sh\nwhile [ ! -e ${go} ]; do sleep 0.05; done\nexit 3\n`);
    chmodSync(quitter, 0o755);
    const add = (id, name, command) =>
      app.ipc("mcp_save", { config: { id, name, transport: "stdio", command, args: [], endpoint: null, enabled: true } });
    await add("mcp-chatty", "chatty", chatty);
    for (let i = 0; i < 6; i++) await add(`mcp-filler-${i}`, `filler ${i}`, "/bin/true");
    await add("mcp-broken", "broken", join(scratch, "no-such-server"));
    await add("mcp-quitter", "quitter", quitter);
    await openPanel(app, "MCP servers");
    await inspect(app, "return i.aiContext.getState().refresh();");
    await waitFor(async () => (await texts(app, "[data-server-id]")).length >= 9, { what: "the nine cards" });

    // Visible: on screen and not clipped by the panel's scrolling, with the focus inside.
    const seen = (css) =>
      app.execute(
        `const el = document.querySelector(arguments[0]); if (!el) return false;
         const r = el.getBoundingClientRect(); const hit = document.elementFromPoint(r.left + 8, r.top + 8);
         return r.top >= 0 && r.bottom <= innerHeight && !!hit && el.contains(hit) && el.contains(document.activeElement);`,
        [css],
      );
    await clickButton(app, "Start", '[data-server-id="mcp-broken"]');
    const failed = await waitFor(() => cardText(app, ".panel [role=alert]"), { what: "the failed start's error block" });
    assert.match(failed, /^MCP action failedMCP server broken could not start: .+/);
    await waitFor(() => seen(".panel [role=alert]"), { what: "the error block in view with the focus" });

    await clickButton(app, "Start", '[data-server-id="mcp-chatty"]');
    await waitFor(async () => (await cardText(app, '[data-server-id="mcp-chatty"] .status-badge')) === "● Connected", { what: "chatty to run" });
    await clickButton(app, "Logs", '[data-server-id="mcp-chatty"]');
    await waitFor(() => seen('[aria-label="chatty logs"]'), { what: "the log card in view with the focus" });
    shot("mcp-logs");
    await waitFor(
      () => app.execute("const p = document.querySelector('[aria-label=\"chatty logs\"] pre'); return !!p && p.textContent.endsWith('line 60') && p.scrollTop > 0 && p.scrollTop + p.clientHeight >= p.scrollHeight - 1;"),
      { what: "the log at its newest line" },
    );
    await clickButton(app, "Close logs");

    await clickButton(app, "Edit", '[data-server-id="mcp-quitter"]');
    await waitFor(() => seen('form[aria-label="MCP server"]'), { what: "the form in view with the focus" });
    assert.equal(await app.execute("return document.activeElement.value;"), "quitter");
    await clickButton(app, "Cancel", 'form[aria-label="MCP server"]');

    await clickButton(app, "Start", '[data-server-id="mcp-quitter"]');
    const badge = '[data-server-id="mcp-quitter"] .status-badge';
    await waitFor(async () => (await cardText(app, badge)) === "● Connected", { what: "quitter to run" });
    writeFileSync(go, "");
    // No refresh from the test: the panel notices the exit itself.
    await waitFor(async () => (await cardText(app, badge)) === "● Error", { what: "Error once the server exited" });
    const line = '[data-server-id="mcp-quitter"] .mcp-error';
    shot("mcp-exited");
    assert.equal(await cardText(app, line), "process exited with exit code: 3");
    assert.equal(
      await app.execute("return getComputedStyle(document.querySelector(arguments[0])).color;", [line]),
      await app.execute("const p = document.createElement('span'); p.style.color = 'var(--color-text-danger)'; document.body.appendChild(p); const c = getComputedStyle(p).color; p.remove(); return c;"),
    );
    for (const id of ["mcp-chatty", "mcp-quitter", "mcp-broken", ...Array.from({ length: 6 }, (_, i) => `mcp-filler-${i}`)]) {
      await app.ipc("mcp_stop", { id }).catch(() => {});
      await app.ipc("mcp_remove", { id });
    }
    await inspect(app, "return i.aiContext.getState().refresh();");
  });

  test("listening ports are listed, a dev-server port marked, and a process stopped after confirming", async () => {
    const port = await new Promise((resolve) => {
      const s = createServer().listen(0, "127.0.0.1", () => {
        const p = s.address().port;
        s.close(() => resolve(p));
      });
    });
    const plain = listener(port);
    const dev = await devListener();
    try {
      await plain.up;
      await openPanel(app, "Ports");
      await waitFor(
        async () => {
          await clickButton(app, "Refresh listening ports");
          return (await cardText(app, `[data-port="${port}"]`)) && (await cardText(app, `[data-port="${dev.port}"]`));
        },
        { what: "both listeners in the panel" },
      );
      assert.equal(await cardText(app, `[data-port="${dev.port}"] .panel-card-title`), `${dev.port} · dev server`);
      assert.equal(await cardText(app, `[data-port="${port}"] .panel-card-title`), String(port));
      assert.match(await cardText(app, `[data-port="${port}"]`), new RegExp(`PID ${plain.child.pid}`));

      await clickButton(app, "Open in browser", `[data-port="${port}"]`);
      await waitFor(async () => (await cardText(app, ".flash-notice")) === `Opening http://localhost:${port} in the browser`, {
        what: "the open notice",
      });
      await waitFor(() => existsSync(opened) && readFileSync(opened, "utf8") === `http://localhost:${port}\n`, {
        what: "the browser opener to be asked for the port",
      });

      await clickButton(app, "Stop process", `[data-port="${port}"]`);
      await waitFor(() => cardText(app, ".dialog-content h2"), { what: "the confirmation" });
      assert.equal(await cardText(app, ".dialog-content h2"), "Stop process?");
      assert.match(await cardText(app, ".dialog-content pre"), new RegExp(`PID ${plain.child.pid} · port ${port}$`));
      assert.equal(await app.execute("return document.querySelector('.dialog-content .dialog-actions button:last-child').className;"), "button-danger");
      await clickButton(app, "Stop process", ".dialog-content");
      // The back end answers once the process is gone, so the refresh that
      // follows no longer lists it: the card goes at once, not on a later scan.
      await waitFor(async () => !(await cardText(app, `[data-port="${port}"]`)), { what: "its card to go within 3 s", timeout: 3000, interval: 50 });
      assert.ok(processGone(plain.child.pid), "the stopped listener ended");
      assert.equal(await cardText(app, ".dialog-content"), null, "the dialog closed");
      assert.ok(!processGone(dev.child.pid), "the other listener still runs");

      // Stopping a process that ended meanwhile says why, in the dialog.
      await clickButton(app, "Stop process", `[data-port="${dev.port}"]`);
      await waitFor(() => cardText(app, ".dialog-content h2"), { what: "the second confirmation" });
      dev.child.kill("SIGKILL");
      await waitFor(() => processGone(dev.child.pid), { what: "the dev listener to end by itself" });
      await clickButton(app, "Stop process", ".dialog-content");
      await waitFor(async () => /^Stop process failed.+/.test((await cardText(app, ".dialog-content [role=alert]")) ?? ""), {
        what: "the failed stop's error block",
      });
      await clickButton(app, "Cancel", ".dialog-content");
    } finally {
      plain.child.kill();
      dev.child.kill();
    }
  });

  test("a listener no process owns says why it cannot be stopped", async () => {
    // The listening socket lives on only inside a message in flight on a
    // socket pair, so no process holds it and its owner reads as PID 0.
    const holder = spawn(
      "python3",
      [
        "-c",
        [
          "import socket, sys",
          "l = socket.socket(); l.bind(('127.0.0.1', 0)); l.listen()",
          "a, b = socket.socketpair(); socket.send_fds(a, [b'x'], [l.fileno()])",
          "port = l.getsockname()[1]; l.close(); print(port, flush=True); sys.stdin.read()",
        ].join("\n"),
      ],
      { stdio: ["pipe", "pipe", "inherit"] },
    );
    try {
      const port = Number(await new Promise((resolve) => holder.stdout.once("data", (d) => resolve(String(d).trim()))));
      await openPanel(app, "Ports");
      const card = `[data-port="${port}"]`;
      await waitFor(
        async () => {
          await clickButton(app, "Refresh listening ports");
          return /PID 0/.test((await cardText(app, card)) ?? "");
        },
        { what: "the unowned listener's card" },
      );
      assert.match(await cardText(app, `${card} .panel-note`), /cannot be stopped/);
      assert.deepEqual(await texts(app, `${card} button`), ["Open in browser"]);
      shot("ports-unowned");
    } finally {
      holder.kill();
    }
  });

  test("history entries are found by the panel's search and inserted without running", async () => {
    for (const [command, exitCode] of [
      ["git status --short", 0],
      ["git log --oneline", null],
      ["make build", 2],
    ]) {
      const r = await app.ipc("history_add", {
        entry: { command, cwd: scratch, repo: null, shell: "bash", exitCode, durationMs: 5 },
      });
      assert.deepEqual(r, { ok: true });
    }
    await openPanel(app, "History");
    const field = await find(app, 'input[aria-label="Search command history"]');
    await app.post(`/element/${field}/value`, { text: "git" });
    await waitFor(async () => (await texts(app, "[data-history-id] code")).length === 2, { what: "the two git entries" });
    const lines = await texts(app, "[data-history-id] .panel-meta");
    assert.ok(lines.some((l) => /^bash · .+ · exit \?$/.test(l)), `an entry without code shows exit ?: ${lines}`);
    assert.ok(lines.some((l) => /^bash · .+ · exit 0$/.test(l)), lines.join("\n"));

    const paneId = await activePaneId(app);
    await clickButton(app, "Insert", "[data-history-id]");
    await waitFor(async () => /git (log --oneline|status --short)\s*$/m.test(await paneText(app, paneId)), {
      what: "the inserted command at the prompt",
    });

    // Copy and Export reach the clipboard, and each says so.
    const first = (await texts(app, "[data-history-id] code"))[0];
    await clickButton(app, "Copy", "[data-history-id]");
    await waitFor(async () => (await cardText(app, ".flash-notice")) === "Copied to clipboard", { what: "the copy notice" });
    shot("history-copied");
    assert.equal(await readClipboard(app), first);
    await clickButton(app, "Export");
    await waitFor(async () => (await cardText(app, ".flash-notice")) === "History copied to clipboard as JSON", {
      what: "the export notice",
    });
    const exported = JSON.parse(await readClipboard(app));
    assert.deepEqual(exported.map((e) => e.command).sort(), ["git log --oneline", "git status --short", "make build"]);

    // The search field is wide enough for its whole placeholder.
    const cut = await app.execute(`const f = document.querySelector('input[aria-label="Search command history"]');
      const s = getComputedStyle(f); const c = document.createElement("canvas").getContext("2d");
      c.font = s.font; const room = f.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
      return [c.measureText(f.placeholder).width, room];`);
    assert.ok(cut[0] <= cut[1], `placeholder ${cut[0]}px in ${cut[1]}px`);
  });

  test("a snippet with two placeholders is filled in and inserted into the pane", async () => {
    await openPanel(app, "Snippets");
    await clickButton(app, "Add");
    await typeIntoLabelled(app, "Name", "greet");
    await typeIntoLabelled(app, "Command", "echo {{greeting}}-{{who}}-{{greeting}}");
    await typeIntoLabelled(app, "Tags", "demo, , shell");
    await clickButton(app, "Save snippet");
    await waitFor(async () => (await cardText(app, "[data-snippet-id] .panel-meta")) === "General · demo · shell", {
      what: "the saved snippet's card",
    });

    const paneId = await activePaneId(app);
    await app.ipc("pty_write", {
      sessionId: (await sessions(app)).find((s) => s.paneId === paneId)?.id,
      bytes: [3],
    });
    await clickButton(app, "Insert", "[data-snippet-id]");
    await typeIntoLabelled(app, "greeting", "hello");
    await typeIntoLabelled(app, "who", "world");
    assert.equal(await cardText(app, ".dialog-content pre"), "echo hello-world-hello");
    await clickButton(app, "Insert command");
    await waitFor(async () => /echo hello-world-hello\s*$/m.test(await paneText(app, paneId)), {
      what: "the resolved snippet at the prompt",
    });
  });
});
