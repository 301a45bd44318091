// The page in the real window: chrome, tabs and panes with live shells, the
// saved layout across a restart, and output held for panes not shown.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { App, removeQuietly, waitFor } from "./lib/driver.mjs";
import { ENTER, activePaneId, click, find, inspect, layout, paneText, sessions, typeInto } from "./lib/page.mjs";

const leafIds = (node) => (node.kind === "leaf" ? [node.id] : node.children.flatMap(leafIds));

// The shell's pid, read back from what the pane shows.
async function shellPid(app, paneId, tag) {
  // Only the active pane draws its output.
  await click(app, `.pane-shell[data-pane-id="${paneId}"] .terminal-box`);
  await typeInto(app, paneId, `echo ${tag}-$$${ENTER}`);
  const text = await waitFor(async () => {
    const t = await paneText(app, paneId);
    return t && new RegExp(`^${tag}-(\\d+)`, "m").test(t) ? t : null;
  }, { what: `${tag} pid line` });
  return Number(new RegExp(`^${tag}-(\\d+)`, "m").exec(text)[1]);
}

describe("application shell", () => {
  let app;
  before(async () => {
    app = await App.launch();
    await waitFor(async () => (await sessions(app)).length === 1, { what: "the first shell" });
  });
  after(async () => app?.close());

  test("the status bar names the active tab and counts the ports", async () => {
    // The first tab runs the login shell, titled by its program name.
    const { ok: profiles } = await app.ipc("get_profiles");
    assert.equal(await app.execute("return document.querySelector('.status-left').textContent"), profiles[0].name);
    const right = await app.execute("return document.querySelector('.status-right').textContent");
    assert.match(right, /^\d+ ports · Ulvaro v0\.1$/);
  });

  test("the bars, filled in after the first prompt, take the size they had empty", async () => {
    const paneId = await activePaneId(app);
    // The boxes, the pane's grid and whether the title is drawn, read with
    // the bars as they are and then emptied, in one script: a fill still on
    // its way from start-up may come at any moment, and is read as such.
    const shapes = () =>
      inspect(app, `const read = () => {
          const boxes = [".title-bar", ".tab-bar", ".activity-bar", ".context-sidebar", ".status-bar", ".main-area"].map((css) => {
            const r = document.querySelector(css)?.getBoundingClientRect();
            return r ? [css, r.x, r.y, r.width, r.height].join(" ") : css;
          });
          const t = i.paneTerminal(args[0]);
          return { boxes: [...boxes, t.cols + "x" + t.rows], title: !!document.querySelector(".title-name") };
        };
        const full = read();
        i.chrome.setState({ filled: false });
        return new Promise((resolve) => setTimeout(() => {
          const empty = read();
          i.chrome.setState({ filled: true });
          resolve({ full, empty });
        }, 0));`, [paneId]);
    const filled = () => app.execute(`return !!document.querySelector(".title-name")`);
    await waitFor(filled, { what: "the bars filled in at start" });
    for (const panel of [null, "Settings"]) {
      if (panel) {
        await click(app, `button[aria-label="${panel}"]`);
        await waitFor(() => app.execute("return !!document.querySelector('.context-sidebar-title')"), { what: `the ${panel} panel` });
      }
      const { full, empty } = await shapes();
      assert.deepEqual([full.title, empty.title], [true, false], "the title drawn, then emptied");
      assert.deepEqual(empty.boxes, full.boxes, `the window's boxes and the pane's grid, ${panel ?? "no"} side panel`);
      await waitFor(filled, { what: "the bars filled in again" });
    }
    await click(app, 'button[aria-label="Terminal"]');
    await waitFor(() => app.execute("return !document.querySelector('.context-sidebar')"), { what: "the panel to close" });
  });

  test("the activity bar opens and closes the side panel", async () => {
    await click(app, 'button[aria-label="Settings"]');
    await waitFor(() => app.execute("return document.querySelector('.context-sidebar-title')?.textContent === 'Settings'"), {
      what: "the settings panel",
    });
    assert.equal(await app.execute("return document.querySelector('button[aria-label=\"Settings\"]').dataset.active"), "true");
    await click(app, 'button[aria-label="SSH hosts"]');
    await waitFor(() => app.execute("return document.querySelector('.context-sidebar-title')?.textContent === 'SSH manager'"), {
      what: "the SSH panel",
    });
    await click(app, 'button[aria-label="Terminal"]');
    await waitFor(() => app.execute("return !document.querySelector('.context-sidebar')"), { what: "the panel to close" });
  });

  test("Maximise toggles the window's size", async () => {
    const before = await app.windowRect();
    await click(app, 'button[aria-label="Maximise"]');
    // The page must have laid itself out for the new size before the button
    // is pressed again, or the press lands where the button used to be.
    await waitFor(
      async () =>
        (await app.windowRect()).width > before.width &&
        (await app.execute("return document.querySelector('button[aria-label=\"Maximise\"]').getBoundingClientRect().right")) >
          before.width,
      { what: "a maximised window, laid out" },
    );
    await click(app, 'button[aria-label="Maximise"]');
    await waitFor(async () => (await app.windowRect()).width === before.width, { what: "the window restored" });
  });

  test("quake:shown slides the shell in: the class comes and goes", async () => {
    await app.execute(`
      window.__quakeSeen = [];
      const root = document.querySelector('.app-shell');
      new MutationObserver(() => window.__quakeSeen.push(root.classList.contains('quake-enter')))
        .observe(root, { attributes: true, attributeFilter: ['class'] });`);
    const key = () => execFileSync("xdotool", ["key", "ctrl+grave"], { env: process.env });
    // Ctrl+` shows (and focuses) a window that is not in front, or hides a focused
    // one; a show emits the event. Press until a show has been seen.
    const seen = await waitFor(async () => {
      const s = await app.execute("return window.__quakeSeen");
      if (s.includes(true) && s[s.length - 1] === false) return s;
      key();
      return null;
    }, { interval: 1500, what: "quake-enter added and removed" });
    assert.deepEqual(seen.slice(-2), [true, false]);
  });

  test("Minimise hides the page from view", async () => {
    await click(app, 'button[aria-label="Minimise"]');
    await waitFor(() => app.execute("return document.visibilityState === 'hidden'"), { what: "a minimised window" });
  });

  test("Close closes the window", async () => {
    // Pressed through the page: the minimised window takes no pointer clicks.
    await app.execute("document.querySelector('button[aria-label=\"Close\"]').click()").catch(() => {});
    await waitFor(() => app.title().then(() => false, () => true), { what: "the window to go" });
  });
});

describe("terminal workspace", () => {
  let app;
  before(async () => {
    app = await App.launch();
    await waitFor(async () => (await sessions(app)).length === 1, { what: "the first shell" });
  });
  after(async () => app?.close());

  test("a new tab runs the user's shell and echoes what is typed", async () => {
    await click(app, 'button[aria-label="New tab"]');
    await waitFor(async () => (await sessions(app)).length === 2, { what: "a second session" });
    const pane = await activePaneId(app);
    await typeInto(app, pane, `echo hel""lo${ENTER}`);
    await waitFor(async () => /^hello$/m.test((await paneText(app, pane)) ?? ""), { what: "hello in the pane" });
  });

  test("a split starts a second live shell; closing a pane kills its session", async () => {
    const first = await activePaneId(app);
    await click(app, 'button[aria-label="Split right"]');
    const second = await waitFor(async () => {
      const id = await activePaneId(app);
      return id !== first && (await sessions(app)).some((s) => s.paneId === id) ? id : null;
    }, { what: "the split's session" });
    const pid1 = await shellPid(app, first, "one");
    const pid2 = await shellPid(app, second, "two");
    assert.notEqual(pid1, pid2);
    // The first pane kept its shell across the split.
    assert.ok(existsSync(`/proc/${pid1}`));

    await click(app, `.pane-shell[data-pane-id="${second}"] button[aria-label="Close pane"]`);
    await waitFor(() => !existsSync(`/proc/${pid2}`) || readFileSync(`/proc/${pid2}/stat`, "utf8").split(" ")[2] === "Z", {
      what: "the closed pane's shell to end",
    });
    assert.ok(!(await sessions(app)).some((s) => s.paneId === second));
    assert.ok(existsSync(`/proc/${pid1}`));
  });

  test("a pane that is not active draws its output at once", async () => {
    const waiting = await activePaneId(app);
    await click(app, 'button[aria-label="Split down"]');
    const other = await waitFor(async () => {
      const id = await activePaneId(app);
      return id !== waiting && (await sessions(app)).some((s) => s.paneId === id) ? id : null;
    }, { what: "the second pane" });
    await click(app, `.pane-shell[data-pane-id="${waiting}"] .terminal-box`);
    await waitFor(async () => (await activePaneId(app)) === waiting, { what: "the first pane active" });
    await typeInto(app, waiting, `sleep 3; echo que""ued${ENTER}`);
    await waitFor(async () => ((await paneText(app, waiting)) ?? "").includes('echo que""ued'), { what: "the typed line" });
    await click(app, `.pane-shell[data-pane-id="${other}"] .terminal-box`);
    await waitFor(async () => (await activePaneId(app)) === other, { what: "the second pane active" });
    // "queued" is drawn in the first pane while the second one stays active.
    await waitFor(async () => /^queued$/m.test((await paneText(app, waiting)) ?? ""), { what: "the output drawn in the pane that is not active" });
    assert.equal(await activePaneId(app), other);
  });
});

describe("saved layout", () => {
  const data = mkdtempSync(join(tmpdir(), "ulvaro-layout-"));
  after(() => removeQuietly(data));

  test("the layout survives a restart of the app", async () => {
    const env = { XDG_DATA_HOME: data };
    let app = await App.launch({ env });
    let saved;
    try {
      await waitFor(async () => (await sessions(app)).length === 1, { what: "the first shell" });
      await click(app, 'button[aria-label="Split right"]');
      await inspect(app, "const s = i.layout.getState(); const t = s.tabs[0]; s.renamePane(t.id, t.activePaneId, 'build');");
      saved = await layout(app);
      const file = join(data, "Ulvaro", "session.json");
      await waitFor(() => existsSync(file) && readFileSync(file, "utf8").includes('"build"'), { what: "session.json" });
    } finally {
      await app.close();
    }
    app = await App.launch({ env });
    try {
      const restored = await waitFor(async () => {
        const l = await layout(app);
        return l.tabs.length > 0 ? l : null;
      }, { what: "the restored layout" });
      assert.deepEqual(restored.tabs.map((t) => leafIds(t.rootPane)), saved.tabs.map((t) => leafIds(t.rootPane)));
      assert.equal(restored.activeTabId, saved.activeTabId);
      await waitFor(() => app.execute("return [...document.querySelectorAll('.pane-title')].some((e) => e.textContent === 'build')"), {
        what: "the renamed pane's header",
      });
      await waitFor(async () => (await sessions(app)).length === 2, { what: "both panes' shells" });
    } finally {
      await app.close();
    }
  });
});
