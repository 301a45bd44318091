export type Shortcut = {
  command: string;
  label: string;
  keys: string;
  passthroughInTui?: true;
};

export const SHORTCUTS_KEY = "ulvaro.shortcuts.v1";

export const DEFAULT_SHORTCUTS: readonly Shortcut[] = [
  { command: "terminal.new", label: "New terminal", keys: "Ctrl+Shift+T" },
  { command: "pane.splitRight", label: "Split right", keys: "Ctrl+Shift+D" },
  { command: "pane.splitDown", label: "Split down", keys: "Ctrl+Shift+E" },
  { command: "palette.open", label: "Open command palette", keys: "Ctrl+Shift+P" },
  { command: "ai.open", label: "Open AI command centre", keys: "Ctrl+Shift+I" },
  { command: "terminal.copy", label: "Copy", keys: "Ctrl+Shift+C", passthroughInTui: true },
  { command: "terminal.paste", label: "Paste", keys: "Ctrl+Shift+V", passthroughInTui: true },
];

/** The seven shortcuts with the stored chords laid over the defaults. */
export function loadShortcuts(): Shortcut[] {
  const defaults = DEFAULT_SHORTCUTS.map((s) => ({ ...s }));
  let stored: unknown;
  try {
    const text = window.localStorage.getItem(SHORTCUTS_KEY);
    if (text === null) return defaults;
    stored = JSON.parse(text);
  } catch {
    return defaults;
  }
  if (!Array.isArray(stored)) return defaults;
  const keys = new Map<string, string>();
  for (const item of stored) {
    if (item && typeof item === "object" && typeof item.command === "string" && typeof item.keys === "string") {
      keys.set(item.command, item.keys);
    }
  }
  return defaults.map((s) => ({ ...s, keys: keys.get(s.command) ?? s.keys }));
}

export function storeShortcuts(list: readonly Shortcut[]): void {
  try {
    window.localStorage.setItem(SHORTCUTS_KEY, JSON.stringify(list.map(({ command, keys }) => ({ command, keys }))));
  } catch {
    // Storage blocked: the binding still applies for this run.
  }
}

/** Forgets every stored binding, so the next start reads the defaults. */
export function clearShortcuts(): void {
  try {
    window.localStorage.removeItem(SHORTCUTS_KEY);
  } catch {
    // Storage blocked: nothing was stored either.
  }
}
