// A start on a damaged data.db in the real window: the app comes up on a new
// file, the window says once where the old one went, and the notice goes
// when the user dismisses it.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { App, removeQuietly, waitFor } from "./lib/driver.mjs";
import { clickButton, shot, texts } from "./lib/page.mjs";

test("a damaged data.db is moved aside and the window says where it went", async (t) => {
  const data = mkdtempSync(join(tmpdir(), "ulvaro-damaged-"));
  const folder = join(data, "Ulvaro");
  mkdirSync(folder);
  // The file's header, then no page SQLite can read.
  const damaged = Buffer.concat([Buffer.from("SQLite format 3\0", "latin1"), Buffer.alloc(8192, 0xab)]);
  writeFileSync(join(folder, "data.db"), damaged);
  const app = await App.launch({ env: { XDG_DATA_HOME: data } });
  t.after(async () => {
    await app.close();
    await removeQuietly(data);
  });

  const [notice] = await waitFor(async () => {
    const shown = await texts(app, ".app-notice-text");
    return shown.length > 0 && shown;
  }, { what: "the notice in the window" });
  const aside = readdirSync(folder).filter((n) => n.startsWith("data.db.damaged-"));
  assert.equal(aside.length, 1, readdirSync(folder).join(" "));
  assert.deepEqual(readFileSync(join(folder, aside[0])), damaged, "the old bytes are kept");
  assert.equal(
    notice,
    `${join(folder, "data.db")} could not be read (file is not a database). It was moved to ${join(folder, aside[0])}; ` +
      "Ulvaro started with an empty history and no SSH hosts.",
  );
  // On the screen, inside the window, not under another part of it.
  const seen = await app.execute(`const n = document.querySelector(".app-notice");
    const r = n.getBoundingClientRect();
    const top = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
    return { width: r.width, height: r.height, inside: r.bottom <= innerHeight && r.right <= innerWidth && r.x >= 0 && r.y >= 0,
             onTop: n.contains(top) };`);
  assert.ok(seen.width > 0 && seen.height > 0 && seen.inside && seen.onTop, JSON.stringify(seen));
  shot("damaged-data-notice");

  await clickButton(app, "Dismiss", ".app-notice");
  await waitFor(async () => (await texts(app, ".app-notice")).length === 0, { what: "the notice gone once dismissed" });
  shot("damaged-data-dismissed");
  assert.deepEqual((await app.ipc("take_notices")).ok, [], "told once");

  // The new file holds what this run keeps.
  const added = await app.ipc("history_add", { entry: { command: "echo after", cwd: "/", shell: "bash" } });
  assert.equal(added.ok, true, JSON.stringify(added));
  const found = await app.ipc("history_search", { query: "echo", limit: 5 });
  assert.deepEqual(found.ok.map((e) => e.command), ["echo after"]);
});
