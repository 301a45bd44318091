// Closing the window ends the app and every MCP server it started: the
// servers run in sessions of their own, so nothing else would end them.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, test } from "node:test";
import { App, processGone, waitFor } from "./lib/driver.mjs";

let app;
const servers = [];
after(async () => {
  for (const pid of servers) {
    try {
      process.kill(pid, "SIGKILL");
    } catch {}
  }
  await app?.close();
});

test("closing the window stops the MCP servers the app started", async () => {
  app = await App.launch();
  for (const id of ["one", "two"]) {
    const pidFile = join(app.home, `${id}.pid`);
    const saved = await app.ipc("mcp_save", {
      config: {
        id,
        name: id,
        transport: "stdio",
        command: "/bin/sh",
        args: ["-c", `echo $$ > ${pidFile}; exec sleep 600`],
        enabled: true,
      },
    });
    assert.deepEqual(saved, { ok: null });
    assert.deepEqual(await app.ipc("mcp_start", { id }), { ok: null });
    const pid = await waitFor(
      () => {
        try {
          const text = readFileSync(pidFile, "utf8");
          return text.endsWith("\n") ? Number(text) : null;
        } catch {
          return null;
        }
      },
      { what: `server ${id} writing its pid` },
    );
    servers.push(pid);
  }
  const appPid = app.appPid;
  assert.ok(appPid, "the app's pid is known");
  // What the page's own close button calls: the window closes and the event
  // loop ends. The driver may lose the window before it answers.
  await app
    .execute(
      `window.webkit.messageHandlers.ipc.postMessage(JSON.stringify(
         { id: 1, cmd: "plugin:window|close", args: {}, key: window.__ULVARO_IPC__.key }));`,
    )
    .catch(() => {});
  await waitFor(() => processGone(appPid), { what: "the app ending after its window closed" });
  for (const pid of servers) assert.ok(processGone(pid), `server ${pid} outlived the app`);
});
