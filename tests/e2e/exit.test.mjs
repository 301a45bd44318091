// However the window app ends, every MCP server it started ends with it,
// together with the jobs that server started.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, test } from "node:test";
import { App, processGone, waitFor } from "./lib/driver.mjs";

const apps = [];
const started = [];
after(async () => {
  for (const pid of started) {
    try {
      process.kill(pid, "SIGKILL");
    } catch {}
  }
  for (const app of apps) await app.close();
});

// Starts a server that starts a job of its own; answers both pids.
async function startServer(app, id) {
  const pidFile = join(app.home, `${id}.pids`);
  const saved = await app.ipc("mcp_save", {
    config: {
      id,
      name: id,
      transport: "stdio",
      command: "/bin/sh",
      args: ["-c", `sleep 600 & echo $$ $! > ${pidFile}.part && mv ${pidFile}.part ${pidFile}; wait`],
      enabled: true,
    },
  });
  assert.deepEqual(saved, { ok: null });
  assert.deepEqual(await app.ipc("mcp_start", { id }), { ok: null });
  const pids = await waitFor(
    () => {
      try {
        return readFileSync(pidFile, "utf8").trim().split(" ").map(Number);
      } catch {
        return null;
      }
    },
    { what: `server ${id} writing its pid and its job's` },
  );
  started.push(...pids);
  return pids;
}

async function appWithServers() {
  const app = await App.launch();
  apps.push(app);
  const pids = [...(await startServer(app, "one")), ...(await startServer(app, "two"))];
  assert.ok(app.appPid, "the app's pid is known");
  return { app, pids };
}

test("closing the window stops the MCP servers the app started", async () => {
  const { app, pids } = await appWithServers();
  // What the page's own close button calls: the window closes and the event
  // loop ends. The driver may lose the window before it answers.
  await app
    .execute(
      `window.webkit.messageHandlers.ipc.postMessage(JSON.stringify(
         { id: 1, cmd: "plugin:window|close", args: {}, key: window.__ULVARO_IPC__.key }));`,
    )
    .catch(() => {});
  await waitFor(() => processGone(app.appPid), { what: "the app ending after its window closed" });
  await waitFor(() => pids.every(processGone), { what: "the servers and their jobs ending with the app" });
});

for (const signal of ["SIGTERM", "SIGKILL"]) {
  test(`a ${signal} to the app ends its MCP servers too`, async () => {
    const { app, pids } = await appWithServers();
    process.kill(app.appPid, signal);
    await waitFor(() => processGone(app.appPid), { what: `the app ending on ${signal}` });
    await waitFor(() => pids.every(processGone), { what: "the servers and their jobs ending with the app" });
  });
}
