// Shortcuts, the command palette and the settings panel in the real window:
// real key presses through XTEST, the stored configuration on disk, and a
// download saved by the window shell.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { App, removeQuietly, waitFor } from "./lib/driver.mjs";
import { clickButton, find, findByText, inspect, openPanel, sessions, texts } from "./lib/page.mjs";

const press = (keys) => execFileSync("xdotool", ["key", "--clearmodifiers", keys]);
const paletteOpen = (app) => app.execute("return !!document.querySelector('.command-palette')");
const text = (app, css) => app.execute("return document.querySelector(arguments[0])?.textContent ?? null;", [css]);
const value = (app, css) => app.execute("return document.querySelector(arguments[0])?.value ?? null;", [css]);
// Sets a field's value as one edit, the way a paste would.
const setField = (app, css, v) =>
  app.execute(
    `const el = document.querySelector(arguments[0]);
     const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
     Object.getOwnPropertyDescriptor(proto, "value").set.call(el, arguments[1]);
     el.dispatchEvent(new Event("input", { bubbles: true }));`,
    [css, v],
  );
// A palette entry, pressed by its label.
async function runEntry(app, label) {
  const id = await findByText(app, label, { tag: "span", within: ".palette-list" });
  return app.post(`/element/${id}/click`, {});
}
const config = (app) => inspect(app, "return i.config.getState().config;");

describe("shortcuts, palette and settings", () => {
  let app;
  let home;
  let configFile;
  before(async () => {
    home = mkdtempSync(join(tmpdir(), "ulvaro-e2e-settings-"));
    mkdirSync(join(home, "data", "Ulvaro"), { recursive: true });
    configFile = join(home, "data", "Ulvaro", "config.json");
    // One profile with a scheme of its own, so "Use global scheme" has a key to remove.
    writeFileSync(
      configFile,
      JSON.stringify({ profiles: [{ name: "Login shell", command: "bash", args: ["-l"], colorScheme: "dracula" }] }),
    );
    app = await App.launch({
      env: { XDG_DATA_HOME: join(home, "data"), HOME: home, XDG_CONFIG_HOME: join(home, "config") },
    });
    await waitFor(async () => (await sessions(app)).length === 1, { what: "the first shell" });
  });
  after(async () => {
    await app?.close();
    await removeQuietly(home);
  });

  test("Ctrl+Shift+P pressed in the terminal opens the palette; a stored rebinding moves it", async () => {
    await waitFor(() => app.execute("return document.activeElement?.classList.contains('xterm-helper-textarea')"), {
      what: "the terminal to have the focus",
    });
    press("ctrl+shift+p");
    await waitFor(() => paletteOpen(app), { what: "the palette to open" });
    // Pressed again inside the palette's own field, the same keys close it.
    press("ctrl+shift+p");
    await waitFor(async () => !(await paletteOpen(app)), { what: "the palette to close" });

    await app.execute(
      `localStorage.setItem("ulvaro.shortcuts.v1", JSON.stringify([{ command: "palette.open", keys: "ctrl+alt+k" }]));
       location.reload();`,
    );
    await waitFor(() => app.execute("return !!(window.__ulvaroInspect && document.querySelector('.xterm-helper-textarea'))"), {
      what: "the reloaded page",
    });
    await waitFor(() => app.execute("return document.activeElement?.classList.contains('xterm-helper-textarea')"), {
      what: "the terminal to have the focus again",
    });
    press("ctrl+shift+p");
    press("ctrl+alt+k");
    await waitFor(() => paletteOpen(app), { what: "the palette on Ctrl+Alt+K" });
    const shown = await texts(app, ".palette-entry kbd");
    assert.deepEqual(shown, ["Ctrl+Shift+T", "Ctrl+Shift+D", "Ctrl+Shift+E"], "the shown shortcut texts stay fixed");
    press("ctrl+alt+k");
    await waitFor(async () => !(await paletteOpen(app)), { what: "the palette to close on Ctrl+Alt+K" });
    await app.execute(`localStorage.removeItem("ulvaro.shortcuts.v1");`);
  });

  test("a workspace saved from the palette is offered and switched to", async () => {
    await app.execute("window.dispatchEvent(new Event('ulvo:palette'))");
    await waitFor(() => paletteOpen(app), { what: "the palette" });
    const name = await find(app, 'input[aria-label="Workspace name"]');
    await app.post(`/element/${name}/value`, { text: "  Night shift  " });
    await clickButton(app, "Save workspace");
    await waitFor(async () => (await value(app, 'input[aria-label="Workspace name"]')) === "", { what: "the name field to empty" });
    const search = 'input[aria-label="Search commands"]';
    await setField(app, search, "night");
    await waitFor(async () => (await texts(app, ".palette-entry-text span")).join("|") === "Switch to Night shift", {
      what: "the saved workspace entry alone",
    });
    await setField(app, search, "zzz-nothing");
    assert.equal(await text(app, ".palette-empty"), "No matching commands. Try “split” or a workspace name.");

    await setField(app, search, "Frontend");
    await runEntry(app, "Open Frontend workspace");
    await waitFor(async () => (await inspect(app, "return i.layout.getState().tabs.map((t) => t.title);")).join() === "Frontend", {
      what: "the template to replace the tabs",
    });
    await app.execute("window.dispatchEvent(new Event('ulvo:palette'))");
    await waitFor(() => paletteOpen(app), { what: "the palette again" });
    await setField(app, search, "Night");
    await runEntry(app, "Switch to Night shift");
    await waitFor(async () => (await inspect(app, "return i.layout.getState().tabs.map((t) => t.title);")).join() !== "Frontend", {
      what: "the saved workspace to come back",
    });
    assert.ok(!(await paletteOpen(app)), "running an entry closes the palette");
  });

  test("settings search, a refused change, reset and the global scheme", async () => {
    await openPanel(app, "Settings");
    const search = 'input[aria-label="Search settings"]';
    const listed = () => texts(app, 'nav[aria-label="Settings categories"] button');
    for (const [q, want] of [
      ["quake", ["Advanced"]],
      ["font", ["Terminal"]],
      ["zzz", []],
    ]) {
      await setField(app, search, q);
      await waitFor(async () => JSON.stringify(await listed()) === JSON.stringify(want), { what: `categories for ${q}` });
    }
    assert.equal(await text(app, ".settings-header h3"), "General", "the selected form stays");
    await setField(app, search, "");

    await clickButton(app, "Terminal", 'nav[aria-label="Settings categories"]');
    await app.post(`/element/${await find(app, 'input[aria-label="Font size"]')}/click`, {});
    await setField(app, 'input[aria-label="Font size"]', "80");
    await waitFor(async () => (await text(app, ".panel-error")) === "Settings were not savedfontSize must be between 6 and 72", {
      what: "the refusal",
    });
    assert.equal((await config(app)).fontSize, 14);
    await app.post(`/element/${await find(app, ".settings-header h3")}/click`, {});
    await waitFor(async () => (await value(app, 'input[aria-label="Font size"]')) === "14", { what: "the old size shown again" });

    await setField(app, 'input[aria-label="Font size"]', "20");
    await setField(app, 'input[aria-label="Scrollback"]', "500");
    await waitFor(async () => (await config(app)).scrollback === 500, { what: "the changes saved" });
    assert.equal(await text(app, ".panel-error"), null, "a saved change clears the error");
    await clickButton(app, "Reset category");
    await waitFor(async () => {
      const c = await config(app);
      return c.fontSize === 14 && c.scrollback === 10000 && c.lineHeight === 1.2 && c.cursorStyle === "block" && !c.cursorBlink;
    }, { what: "the terminal defaults" });

    await clickButton(app, "Profiles", 'nav[aria-label="Settings categories"]');
    await waitFor(() => find(app, '[data-profile="Login shell"] select'), { what: "the profile card" });
    // Choosing an option the way WebDriver picks one from a list.
    await app.post(`/element/${await find(app, '[data-profile="Login shell"] option[value="nord"]')}/click`, {});
    await waitFor(() => JSON.parse(readFileSync(configFile, "utf8")).profiles[0].colorScheme === "nord", {
      what: "the profile's own scheme stored",
    });
    await app.post(`/element/${await find(app, '[data-profile="Login shell"] option[value=""]')}/click`, {});
    await waitFor(() => {
      const stored = JSON.parse(readFileSync(configFile, "utf8"));
      // The back end writes an unset option as null.
      return stored.profiles.length === 1 && stored.profiles[0].colorScheme == null;
    }, { what: "colorScheme removed from config.json" });
  });

  test("an exported configuration lands in the download folder and imports back", async () => {
    await openPanel(app, "Settings");
    await clickButton(app, "Advanced", 'nav[aria-label="Settings categories"]');
    await setField(app, 'input[aria-label="Quake height"]', "0.6");
    await waitFor(async () => (await config(app)).quakeHeight === 0.6, { what: "quake height 0.6" });
    await clickButton(app, "Export JSON");
    const downloads = join(home, "Downloads");
    const exported = join(downloads, "ulvaro-config.json");
    await waitFor(() => existsSync(exported) && readFileSync(exported, "utf8").endsWith("}"), { what: "the exported file" });
    const saved = JSON.parse(readFileSync(exported, "utf8"));
    assert.equal(saved.quakeHeight, 0.6);
    assert.match(readFileSync(exported, "utf8"), /^\{\n {2}"configVersion": 1,/);

    await setField(app, 'input[aria-label="Quake height"]', "0.3");
    await waitFor(async () => (await config(app)).quakeHeight === 0.3, { what: "quake height 0.3" });
    // A file missing a key changes nothing.
    const partial = join(home, "partial.json");
    const { quakeHeight: _q, ...rest } = saved;
    void _q;
    writeFileSync(partial, JSON.stringify(rest));
    const input = await find(app, 'input[aria-label="Import config"]');
    await app.post(`/element/${input}/value`, { text: partial });
    await app.post(`/element/${input}/value`, { text: exported });
    await waitFor(async () => (await config(app)).quakeHeight === 0.6, { what: "the imported configuration" });
    assert.equal(JSON.parse(readFileSync(configFile, "utf8")).quakeHeight, 0.6);

    // A second export never replaces the first file.
    await clickButton(app, "Export JSON");
    await waitFor(() => readdirSync(downloads).includes("ulvaro-config (1).json"), { what: "the second export beside the first" });
  });
});
