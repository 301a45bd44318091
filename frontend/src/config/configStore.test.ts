import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installBackend, type ScriptedBackend } from "../testing/backend";
import { jsonReaderError } from "../testing/json";
import { importSchemeFile } from "../theme/importTheme";
import { useConfigStore } from "./configStore";
import { checkConfig, DEFAULT_CONFIG } from "./schema";
import { DEFAULT_SHORTCUTS, loadShortcuts, SHORTCUTS_KEY } from "./shortcuts";

const scheme = (bg: string) => ({
  background: bg,
  foreground: "#abb2bf",
  cursor: "#528bff",
  selection: "#3e4451",
  ansi: Array.from({ length: 16 }, (_, i) => `#0000${i.toString(16).padStart(2, "0")}`),
});

let backend: ScriptedBackend;
let stored: Record<string, unknown>;
let prefersLight = false;

beforeEach(() => {
  stored = { ...DEFAULT_CONFIG, theme: "light", colorScheme: "nord", extraKey: 1 };
  window.matchMedia = ((q: string) => ({ matches: q.includes("light") && prefersLight })) as unknown as typeof window.matchMedia;
  backend = installBackend({
    get_config: () => stored,
    themes_list: () => ["nord", "one-dark"],
    theme_load: ({ name }) => {
      if (name === "missing") throw "theme not found";
      return scheme(name === "nord" ? "#2e3440" : "#1e2227");
    },
    set_config: ({ partial }) => {
      stored = { ...stored, ...(partial as object) };
      return stored;
    },
    theme_save: () => null,
  });
  useConfigStore.setState({ config: DEFAULT_CONFIG, themes: [], error: null });
  document.documentElement.removeAttribute("data-theme");
  document.documentElement.removeAttribute("style");
});
afterEach(() => backend.remove());

const root = document.documentElement;
const cmds = () => backend.calls.map((c) => c.cmd);

describe("page configuration check", () => {
  it("drops unknown keys and takes null profile options as absent", () => {
    const result = checkConfig({
      ...DEFAULT_CONFIG,
      surprise: true,
      profiles: [{ name: "bash", command: "/bin/bash", colorScheme: null, blocksEnabled: null }],
    });
    expect(result.ok).toBe(true);
    if (!result.ok) return;
    expect(result.config).not.toHaveProperty("surprise");
    expect(result.config.profiles).toEqual([{ name: "bash", command: "/bin/bash", args: [], colorScheme: undefined, blocksEnabled: undefined }]);
    expect(Object.keys(result.config.profiles[0])).toEqual(["name", "command", "args"]);
  });

  it.each([
    ["animationLevel", "wild"],
    ["configVersion", 2],
    ["theme", "Dark"],
    ["fontSize", 5],
    ["scrollback", 100.5],
    ["colorScheme", ""],
    ["quakeHeight", 0.1],
    ["profiles", [{ name: "", command: "x" }]],
    ["profiles", [{ name: "a", command: "b", args: [1] }]],
    ["profiles", [{ name: "a", command: "b", colorScheme: "" }]],
    ["fontSize", "14"],
    ["lineHeight", null],
    ["cursorBlink", "false"],
    ["historyExcludePatterns", "x"],
  ])("rejects %s = %j naming the key", (key, value) => {
    const result = checkConfig({ ...DEFAULT_CONFIG, [key]: value });
    expect(result.ok).toBe(false);
    if (!result.ok) expect(result.error).toContain(key);
  });

  it("rejects a missing key", () => {
    const { restoreSession: _omit, ...rest } = DEFAULT_CONFIG;
    void _omit;
    expect(checkConfig(rest).ok).toBe(false);
  });

  it("says where and what, and passes the defaults through whole, in order", () => {
    expect(checkConfig({ ...DEFAULT_CONFIG, fontSize: 80 })).toEqual({ ok: false, error: "Invalid configuration: Font size (fontSize) must be a number from 6 to 72" });
    expect(checkConfig({ ...DEFAULT_CONFIG, profiles: [{ name: "a", command: "" }] })).toEqual({
      ok: false,
      error: "Invalid configuration: Profiles (profiles.0.command) must be a non-empty string",
    });
    for (const value of [null, [], "{}"]) expect(checkConfig(value)).toEqual({ ok: false, error: "Invalid configuration: the configuration must be an object" });
    const passed = checkConfig({ surprise: 1, ...DEFAULT_CONFIG });
    expect(passed).toEqual({ ok: true, config: DEFAULT_CONFIG });
    if (passed.ok) expect(Object.keys(passed.config)).toEqual(Object.keys(DEFAULT_CONFIG));
  });
});

describe("ConfigStore", () => {
  it("load takes config and theme names, sets the look and the scheme variables", async () => {
    await useConfigStore.getState().load();
    const s = useConfigStore.getState();
    expect(s.error).toBeNull();
    expect(s.config.colorScheme).toBe("nord");
    expect(s.config).not.toHaveProperty("extraKey");
    expect(s.themes).toEqual(["nord", "one-dark"]);
    expect(root.getAttribute("data-theme")).toBe("light");
    expect(root.getAttribute("data-color-scheme")).toBe("nord");
    expect(root.style.getPropertyValue("--term-bg")).toBe("#2e3440");
    expect(root.style.getPropertyValue("--term-ansi-15")).toBe("#00000f");
  });

  it("system follows the preference read at load, not later changes", async () => {
    stored.theme = "system";
    prefersLight = true;
    await useConfigStore.getState().load();
    expect(root.getAttribute("data-theme")).toBe("light");
    prefersLight = false;
    expect(root.getAttribute("data-theme")).toBe("light");
    await useConfigStore.getState().load();
    expect(root.getAttribute("data-theme")).toBe("dark");
  });

  it("an answer failing the check sets error and keeps the previous config", async () => {
    await useConfigStore.getState().load();
    const before = useConfigStore.getState().config;
    stored.animationLevel = "wild";
    await useConfigStore.getState().load();
    expect(useConfigStore.getState().error).toContain("animationLevel");
    expect(useConfigStore.getState().config).toBe(before);
  });

  it("a failed call keeps everything and stores the text", async () => {
    backend.on("themes_list", () => {
      throw "themes directory unreadable";
    });
    await useConfigStore.getState().load();
    expect(useConfigStore.getState()).toMatchObject({ error: "themes directory unreadable", themes: [], config: DEFAULT_CONFIG });
  });

  it("a failed scheme load comes after config, themes and look are set", async () => {
    stored.colorScheme = "missing";
    await useConfigStore.getState().load();
    expect(useConfigStore.getState()).toMatchObject({ error: "theme not found", themes: ["nord", "one-dark"] });
    expect(useConfigStore.getState().config.colorScheme).toBe("missing");
    expect(root.getAttribute("data-theme")).toBe("light");
  });

  it("update loads the scheme again only when the partial names one", async () => {
    await useConfigStore.getState().update({ fontSize: 16 });
    expect(cmds()).toEqual(["set_config"]);
    expect(useConfigStore.getState().config.fontSize).toBe(16);
    await useConfigStore.getState().update({ colorScheme: "one-dark" });
    expect(cmds()).toEqual(["set_config", "set_config", "theme_load"]);
    expect(root.getAttribute("data-color-scheme")).toBe("one-dark");
  });

  it("update rejected by the back end keeps config and stores the text", async () => {
    backend.on("set_config", () => {
      throw "fontSize must be between 6 and 72";
    });
    await useConfigStore.getState().update({ fontSize: 100 });
    expect(useConfigStore.getState()).toMatchObject({ error: "fontSize must be between 6 and 72", config: DEFAULT_CONFIG });
  });

  it("changes go out one at a time, so a slow earlier answer cannot undo a later change", async () => {
    let release!: () => void;
    const slow = new Promise<void>((r) => (release = r));
    let seen = 0;
    backend.on("set_config", async ({ partial }) => {
      const n = seen++;
      if (n === 0) await slow;
      stored = { ...stored, ...(partial as object) };
      return stored;
    });
    const first = useConfigStore.getState().update({ fontSize: 20 });
    const second = useConfigStore.getState().update({ scrollback: 500 });
    await Promise.resolve();
    expect(seen).toBe(1); // the second waits for the first answer
    release();
    await Promise.all([first, second]);
    expect(backend.calls.map((c) => c.args.partial)).toEqual([{ fontSize: 20 }, { scrollback: 500 }]);
    expect(useConfigStore.getState().config).toMatchObject({ fontSize: 20, scrollback: 500 });
  });

  it("reset sends the page defaults of the given keys, or all of them", async () => {
    await useConfigStore.getState().reset(["fontSize", "theme"]);
    expect(backend.calls[0].args.partial).toEqual({ fontSize: 14, theme: "dark" });
    await useConfigStore.getState().reset();
    expect(backend.calls[1].args.partial).toEqual(DEFAULT_CONFIG);
  });
});

describe("shortcut bindings", () => {
  afterEach(() => localStorage.clear());
  it.each([
    ["missing", null, DEFAULT_SHORTCUTS.map((s) => s.keys)],
    ["not JSON", "{", DEFAULT_SHORTCUTS.map((s) => s.keys)],
    ["not an array", '{"a":1}', DEFAULT_SHORTCUTS.map((s) => s.keys)],
    [
      "overrides, later wins, unknown ignored",
      JSON.stringify([{ command: "palette.open", keys: "x" }, { command: "palette.open", keys: "ctrl+alt+k" }, { command: "nope", keys: "y" }, { command: "ai.open" }]),
      DEFAULT_SHORTCUTS.map((s) => (s.command === "palette.open" ? "ctrl+alt+k" : s.keys)),
    ],
  ])("%s", (_name, text, keys) => {
    if (text !== null) localStorage.setItem(SHORTCUTS_KEY, text);
    expect(loadShortcuts().map((s) => s.keys)).toEqual(keys);
  });

  it("setShortcut writes all seven pairs", () => {
    useConfigStore.getState().setShortcut("terminal.new", "Ctrl+Alt+N");
    const saved = JSON.parse(localStorage.getItem(SHORTCUTS_KEY)!);
    expect(saved).toHaveLength(7);
    expect(saved[0]).toEqual({ command: "terminal.new", keys: "Ctrl+Alt+N" });
  });
});

describe("scheme import", () => {
  it("saves under the file name form and loads again", async () => {
    const file = new File([JSON.stringify({ name: "Solarized Dark (Custom)", red: "#AABBCC" })], "solar.json");
    expect(await importSchemeFile(file)).toEqual({ ok: true, name: "Solarized Dark (Custom)", fileName: "solarized-dark-custom-" });
    const save = backend.calls.find((c) => c.cmd === "theme_save")!;
    expect(save.args.name).toBe("solarized-dark-custom-");
    expect((save.args.theme as { ansi: string[] }).ansi[1]).toBe("#aabbcc");
    expect(cmds()).toContain("get_config");
  });

  it("a file that is not JSON saves nothing and answers the reader's text", async () => {
    const cut = '{"name": "Cut';
    expect(await importSchemeFile(new File([cut], "bad.json"))).toEqual({ ok: false, error: jsonReaderError(cut) });
    expect(cmds()).toEqual([]);
  });
});

