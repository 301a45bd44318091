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
import { activateWindow, windowOrigin, xdotool } from "./lib/devices.mjs";
import { clickButton, find, findByText, inspect, openPanel, sessions, shot, texts } from "./lib/page.mjs";

const press = (...keys) => execFileSync("xdotool", ["key", "--clearmodifiers", ...keys]);
// Types text key by key, as a user does (a capital or "+" takes Shift).
const typeKeys = (text) => execFileSync("xdotool", ["type", "--clearmodifiers", "--delay", "40", text]);
const focused = (app) => app.execute("return document.activeElement?.getAttribute('aria-label') ?? null;");
// Puts the caret into a field with a pointer press and empties it with the keyboard.
async function clearField(app, label) {
  const css = `[aria-label="${label}"]`;
  await app.post(`/element/${await find(app, css)}/click`, {});
  await waitFor(async () => (await focused(app)) === label, { what: `${label} focused` });
  // To the end of the text; in a shortcut field a chord would be recorded, so plain End there.
  press((await app.execute("return document.activeElement.tagName;")) === "TEXTAREA" ? "ctrl+End" : "End");
  const length = (await value(app, css)).length;
  if (length > 0) press("--repeat", String(length), "BackSpace");
  await waitFor(async () => (await value(app, css)) === "", { what: `${label} emptied` });
}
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
const bindings = (app) =>
  inspect(app, "return Object.fromEntries(i.config.getState().shortcuts.map((s) => [s.command, s.keys]));");
const tabCount = async (app) => (await inspect(app, "return i.layout.getState().tabs.length;"));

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
    await activateWindow(app);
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
    // Typed digit by digit: nothing goes out on the way (8 of 80 would be valid), 80 goes on Enter.
    await clearField(app, "Font size");
    typeKeys("80");
    await waitFor(async () => (await value(app, 'input[aria-label="Font size"]')) === "80", { what: "80 typed" });
    assert.equal((await config(app)).fontSize, 14, "nothing sent while typing");
    press("Return");
    await waitFor(async () => (await text(app, ".panel-error")) === "Settings were not savedfontSize must be between 6 and 72", {
      what: "the refusal",
    });
    await waitFor(async () => (await value(app, 'input[aria-label="Font size"]')) === "14", { what: "the stored size shown again" });
    assert.equal((await config(app)).fontSize, 14, "the terminals keep the stored size");
    shot("settings-refused-font-size");

    // 16 typed and left with Tab: 1 alone (refused) is never sent.
    await clearField(app, "Font size");
    typeKeys("16");
    press("Tab");
    await waitFor(async () => (await config(app)).fontSize === 16, { what: "font size 16 saved on leaving" });
    assert.equal(await text(app, ".panel-error"), null, "a saved change clears the error");
    // The arrow keys step and send at once.
    await app.post(`/element/${await find(app, 'input[aria-label="Font size"]')}/click`, {});
    press("Up");
    await waitFor(async () => (await config(app)).fontSize === 17, { what: "font size stepped to 17" });
    // So does the spinner, pressed with the pointer (its lower half steps down).
    const box = await app.execute(
      "const r = document.querySelector('[aria-label=\"Font size\"]').getBoundingClientRect(); return { x: r.right, y: r.top + r.height / 2 };",
    );
    const origin = windowOrigin();
    xdotool("mousemove", "--sync", String(Math.round(origin.x + box.x - 17)), String(Math.round(origin.y + box.y + 3)));
    xdotool("click", "1");
    await waitFor(async () => (await config(app)).fontSize === 16, { what: "font size stepped down to 16 by the spinner" });
    // The pointer leaves the field before the driver's own clicks.
    xdotool("mousemove", "--sync", String(origin.x + 700), String(origin.y + 400));

    // Text is sent on a pause and on Enter, whole and in order.
    await clearField(app, "Font family");
    typeKeys("DejaVu Sans Mono, monospace");
    press("Return");
    await waitFor(async () => (await config(app)).fontFamily === "DejaVu Sans Mono, monospace", { what: "the font family saved" });
    assert.equal(await value(app, '[aria-label="Font family"]'), "DejaVu Sans Mono, monospace");

    await setField(app, 'input[aria-label="Scrollback"]', "500");
    await waitFor(async () => (await config(app)).scrollback === 500, {
      what: "the changes saved",
      detail: async () =>
        `stored scrollback ${(await config(app)).scrollback}, field ${await value(app, 'input[aria-label="Scrollback"]')}, ` +
        `panel error ${await text(app, ".panel-error")}`,
    });
    assert.equal((await config(app)).fontSize, 16, "changes made one after the other all stay");
    await clickButton(app, "Reset category");
    await waitFor(async () => {
      const c = await config(app);
      return (
        c.fontSize === 14 &&
        c.scrollback === 10000 &&
        c.lineHeight === 1.2 &&
        c.cursorStyle === "block" &&
        !c.cursorBlink &&
        c.fontFamily.startsWith("Cascadia Mono")
      );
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

  test("history exclusions typed fast arrive whole; Escape clears the search, then closes the panel", async () => {
    await openPanel(app, "Settings");
    await clickButton(app, "Privacy", 'nav[aria-label="Settings categories"]');
    const box = 'textarea[aria-label="History exclusions"]';
    await app.post(`/element/${await find(app, box)}/click`, {});
    await waitFor(async () => (await focused(app)) === "History exclusions", { what: "the exclusions focused" });
    press("ctrl+End");
    press("Return");
    execFileSync("xdotool", ["type", "--clearmodifiers", "--delay", "5", "^git push --f.*"]);
    const want = [String.raw`(?i)(api.?key|token|password|passphrase|secret)=\S+`, "^git push --f.*"];
    await waitFor(async () => JSON.stringify((await config(app)).historyExcludePatterns) === JSON.stringify(want), {
      what: "the typed pattern saved on a pause",
    });
    assert.equal(await value(app, box), want.join("\n"), "the box shows every typed character");
    press("Tab");
    assert.deepEqual(JSON.parse(readFileSync(configFile, "utf8")).historyExcludePatterns, want);

    const search = 'input[aria-label="Search settings"]';
    await app.post(`/element/${await find(app, search)}/click`, {});
    typeKeys("quake");
    await waitFor(async () => JSON.stringify(await texts(app, 'nav[aria-label="Settings categories"] button')) === '["Advanced"]', {
      what: "the search applied",
    });
    press("Escape");
    await waitFor(async () => (await value(app, search)) === "", { what: "Escape to clear the search" });
    assert.equal(await app.execute("return !!document.querySelector('.context-sidebar')"), true, "the panel stays");
    press("Escape");
    await waitFor(async () => !(await app.execute("return !!document.querySelector('.context-sidebar')")), {
      what: "a second Escape to close the panel",
    });
    await waitFor(() => app.execute("return document.activeElement?.classList.contains('xterm-helper-textarea')"), {
      what: "the terminal to have the focus back",
    });
  });

  test("a shortcut field records a pressed chord, takes a whole typed chord, and fires nothing", async () => {
    await openPanel(app, "Settings");
    await clickButton(app, "Shortcuts", 'nav[aria-label="Settings categories"]');
    const tabs = await tabCount(app);
    const conflictOf = (command) => text(app, `[data-shortcut="${command}"] .settings-conflict`);
    // The first test left the palette rebound in the page: start from the defaults.
    await clickButton(app, "Reset category");
    await waitFor(async () => (await bindings(app))["palette.open"] === "Ctrl+Shift+P", { what: "the default bindings first" });

    // Typed as text: "shift" alone, or with "+", is no chord and is not stored.
    await clearField(app, "New terminal shortcut");
    typeKeys("shift+ctrl+");
    assert.equal((await bindings(app))["terminal.new"], "Ctrl+Shift+T", "half a chord is not stored");
    typeKeys("p");
    await waitFor(async () => (await conflictOf("terminal.new")) === "Conflicts with palette.open", {
      what: "the conflict of the typed chord",
    });
    assert.equal(await conflictOf("palette.open"), "Conflicts with terminal.new");
    press("Return");
    await waitFor(async () => (await bindings(app))["terminal.new"] === "Ctrl+Shift+P", { what: "the typed chord stored" });
    assert.equal(await value(app, '[aria-label="New terminal shortcut"]'), "Ctrl+Shift+P");
    shot("settings-shortcut-conflict");

    // Pressed: the chord is recorded, and neither it nor any other shortcut acts.
    await app.post(`/element/${await find(app, '[aria-label="Split right shortcut"]')}/click`, {});
    await waitFor(async () => (await focused(app)) === "Split right shortcut", { what: "the split field focused" });
    press("ctrl+alt+s");
    await waitFor(async () => (await bindings(app))["pane.splitRight"] === "Ctrl+Alt+S", { what: "the pressed chord recorded" });
    press("ctrl+shift+p");
    await waitFor(async () => (await bindings(app))["pane.splitRight"] === "Ctrl+Shift+P", { what: "the second chord recorded" });
    assert.equal(await paletteOpen(app), false, "the palette chord did not fire");
    assert.equal(await tabCount(app), tabs, "no tab was opened");
    assert.equal(await focused(app), "Split right shortcut", "the focus stays in the field");

    // Left with a half-typed chord: the stored one is shown again.
    press("End", "BackSpace");
    typeKeys("+x+y");
    press("Tab");
    await waitFor(async () => (await value(app, '[aria-label="Split right shortcut"]')) === "Ctrl+Shift+P", {
      what: "the stored chord shown again",
    });

    // Reset restores the seven defaults and forgets the stored list.
    await clickButton(app, "Reset category");
    await waitFor(async () => (await bindings(app))["terminal.new"] === "Ctrl+Shift+T", { what: "the default bindings" });
    assert.equal((await bindings(app))["pane.splitRight"], "Ctrl+Shift+D");
    assert.equal(await app.execute(`return localStorage.getItem("ulvaro.shortcuts.v1");`), null);
  });

  test("an imported colour scheme is named in a notice", async () => {
    await openPanel(app, "Settings");
    await clickButton(app, "Appearance", 'nav[aria-label="Settings categories"]');
    const file = join(home, "campbell.json");
    writeFileSync(file, JSON.stringify({ name: "Campbell (Copy)", background: "#0C0C0C", red: "#C50F1F" }));
    await app.post(`/element/${await find(app, 'input[aria-label="Import terminal theme"]')}/value`, { text: file });
    await waitFor(async () => (await text(app, ".settings-notice")) === "Imported “Campbell (Copy)” as campbell-copy-", {
      what: "the import notice",
    });
    assert.ok((await inspect(app, "return i.config.getState().themes;")).includes("campbell-copy-"));
    shot("settings-theme-imported");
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
    await waitFor(async () => (await text(app, ".settings-notice")) === `Saved ${exported}`, { what: "the notice naming the file" });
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
    await waitFor(async () => (await text(app, ".settings-notice")) === `Saved ${join(downloads, "ulvaro-config (1).json")}`, {
      what: "the notice naming the second file",
    });
    shot("settings-export-notice");
  });

  test("an emptied font family is refused with config.json untouched; a truncated theme file says why", async () => {
    await openPanel(app, "Settings");
    await clickButton(app, "Terminal", 'nav[aria-label="Settings categories"]');
    const family = '[aria-label="Font family"]';
    const stored = (await config(app)).fontFamily;
    const before = readFileSync(configFile);
    const backup = readFileSync(`${configFile}.bak`);
    const errors = () => texts(app, ".panel-error");
    // Emptied as one edit with real keys: select all, then delete.
    await app.post(`/element/${await find(app, family)}/click`, {});
    await waitFor(async () => (await focused(app)) === "Font family", { what: "Font family focused" });
    press("ctrl+a", "BackSpace");
    await waitFor(async () => (await value(app, family)) === "", { what: "Font family emptied" });
    await waitFor(async () => (await errors()).includes("Settings were not savedFont family (fontFamily) must not be empty"), {
      what: "the refusal of an empty font family",
      detail: async () => `error blocks ${JSON.stringify(await errors())}`,
    });
    assert.ok(readFileSync(configFile).equals(before), "config.json is byte for byte as it was");
    assert.ok(readFileSync(`${configFile}.bak`).equals(backup), "config.json.bak is byte for byte as it was");
    assert.equal((await config(app)).fontFamily, stored, "the page keeps the stored family");
    shot("settings-refused-font-family");
    await clickButton(app, "Restore last valid config");
    await waitFor(async () => (await value(app, family)) === stored, { what: "the stored family shown again" });
    assert.deepEqual(await errors(), [], "the error block is gone after the restore");

    // A later change is stored and applied.
    await clickButton(app, "Appearance", 'nav[aria-label="Settings categories"]');
    await app.post(`/element/${await find(app, 'select[aria-label="Color scheme"] option[value="nord"]')}/click`, {});
    await waitFor(async () => (await app.execute("return document.documentElement.dataset.colorScheme;")) === "nord", {
      what: "the scheme nord applied",
    });
    assert.equal(JSON.parse(readFileSync(configFile, "utf8")).colorScheme, "nord");

    const cut = '{"name": "Cut short", "background": "#0C0C';
    const file = join(home, "cut-short.json");
    writeFileSync(file, cut);
    const reader = await app.execute("try { JSON.parse(arguments[0]); return null; } catch (e) { return e.message; }", [cut]);
    assert.ok(reader, "the page's reader refuses the truncated text");
    await app.post(`/element/${await find(app, 'input[aria-label="Import terminal theme"]')}/value`, { text: file });
    await waitFor(async () => (await errors()).includes(`Theme file was not imported${reader}`), {
      what: "the reader's error for the truncated theme file",
      detail: async () => `error blocks ${JSON.stringify(await errors())}`,
    });
    assert.ok(!existsSync(join(home, "data", "Ulvaro", "themes", "cut-short.toml")), "nothing saved");
    shot("settings-theme-import-error");
  });
});
