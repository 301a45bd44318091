import { create } from "zustand";
import { invoke } from "../shell";
import { startupAnswer } from "../shell/startup";
import { errorText } from "../stores/ids";
import { learnFontFamilies, terminalFontStack } from "./fonts";
import { applyScheme, setLook } from "./look";
import { checkConfig, DEFAULT_CONFIG, type AppConfig } from "./schema";
import { clearShortcuts, DEFAULT_SHORTCUTS, loadShortcuts, storeShortcuts, type Shortcut } from "./shortcuts";

export type ConfigState = {
  config: AppConfig;
  themes: string[];
  shortcuts: Shortcut[];
  error: string | null;
  /** Loads the stored configuration; `stored` is a get_config answer already on its way. */
  load: (stored?: Promise<unknown>) => Promise<void>;
  update: (partial: Partial<AppConfig>) => Promise<void>;
  reset: (keys?: (keyof AppConfig)[]) => Promise<void>;
  setShortcut: (command: string, keys: string) => void;
  resetShortcuts: () => void;
};

// Changes go to the back end one at a time, in the order they were made, so an
// earlier answer can never land after a later one and undo it.
let updates: Promise<void> = Promise.resolve();

export const useConfigStore = create<ConfigState>((set, get) => ({
  config: DEFAULT_CONFIG,
  themes: [],
  shortcuts: loadShortcuts(),
  error: null,

  load: async (stored = invoke<unknown>("get_config")) => {
    let raw: unknown;
    let names: unknown;
    try {
      [raw, names] = await Promise.all([stored, startupAnswer<unknown>("themes_list")]);
    } catch (e) {
      set({ error: errorText(e) });
      return;
    }
    const checked = checkConfig(raw);
    if (!checked.ok) {
      set({ error: checked.error });
      return;
    }
    if (!Array.isArray(names) || !names.every((n) => typeof n === "string")) {
      set({ error: "themes_list answered something other than a list of names" });
      return;
    }
    set({ config: checked.config, themes: names, error: null });
    setLook(checked.config.theme);
    try {
      await Promise.all([applyScheme(checked.config.colorScheme), learnFontFamilies([terminalFontStack(checked.config.fontFamily)])]);
    } catch (e) {
      set({ error: errorText(e) });
    }
  },

  update: (partial) => {
    const sent = updates.then(() => sendUpdate(partial));
    updates = sent;
    return sent;
  },

  reset: async (keys) => {
    if (!keys) return get().update({ ...DEFAULT_CONFIG });
    const partial: Partial<AppConfig> = {};
    for (const k of keys) (partial as Record<string, unknown>)[k] = DEFAULT_CONFIG[k];
    return get().update(partial);
  },

  setShortcut: (command, keys) => {
    const shortcuts = get().shortcuts.map((s) => (s.command === command ? { ...s, keys } : s));
    set({ shortcuts });
    storeShortcuts(shortcuts);
  },

  resetShortcuts: () => {
    set({ shortcuts: DEFAULT_SHORTCUTS.map((s) => ({ ...s })) });
    clearShortcuts();
  },
}));

async function sendUpdate(partial: Partial<AppConfig>): Promise<void> {
  const set = useConfigStore.setState;
  let raw: unknown;
  try {
    raw = await invoke<unknown>("set_config", { partial });
  } catch (e) {
    set({ error: errorText(e) });
    return;
  }
  const checked = checkConfig(raw);
  if (!checked.ok) {
    set({ error: checked.error });
    return;
  }
  set({ config: checked.config, error: null });
  setLook(checked.config.theme);
  if (typeof partial.colorScheme === "string" && partial.colorScheme.length > 0) {
    try {
      await applyScheme(partial.colorScheme);
    } catch (e) {
      set({ error: errorText(e) });
    }
  }
}

