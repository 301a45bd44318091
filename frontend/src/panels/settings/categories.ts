import type { AppConfig } from "../../config/schema";

export type SettingsCategory = { name: string; words: string; keys: (keyof AppConfig)[] };

export const CATEGORIES: readonly SettingsCategory[] = [
  { name: "General", words: "theme restore animation", keys: ["theme", "restoreSession", "animationLevel"] },
  { name: "Appearance", words: "colors scheme import preview", keys: ["colorScheme"] },
  {
    name: "Terminal",
    words: "font cursor scrollback copy",
    keys: ["fontFamily", "fontSize", "lineHeight", "scrollback", "copyOnSelect", "cursorStyle", "cursorBlink"],
  },
  { name: "Profiles", words: "shell command", keys: ["profiles"] },
  { name: "AI", words: "provider model", keys: [] },
  { name: "Agents", words: "agent", keys: [] },
  { name: "Skills", words: "skill", keys: [] },
  { name: "MCP", words: "server tools", keys: [] },
  { name: "SSH", words: "hosts credentials", keys: [] },
  { name: "Shortcuts", words: "keyboard conflict", keys: [] },
  { name: "Privacy", words: "history secret redaction", keys: ["historyExcludePatterns"] },
  { name: "Advanced", words: "quake config import export", keys: ["quakeHeight", "quakeAutohide"] },
];

/** The categories whose name or search words contain the search text, ignoring case. */
export function listedCategories(search: string): SettingsCategory[] {
  const q = search.toLowerCase();
  return CATEGORIES.filter((c) => c.name.toLowerCase().includes(q) || c.words.toLowerCase().includes(q));
}

/** The one row the search also reaches inside a form. */
export function showsInterfaceTheme(search: string, selected: string): boolean {
  const q = search.toLowerCase();
  return q === "" || "theme interface restore session animation".includes(q) || selected.toLowerCase().includes(q);
}

/** The whole profile list with one profile's scheme set, or its key removed for the global scheme. */
export function withProfileScheme<P extends { colorScheme?: string }>(profiles: readonly P[], index: number, scheme: string): P[] {
  return profiles.map((p, i) => {
    if (i !== index) return p;
    const { colorScheme: _drop, ...rest } = p;
    void _drop;
    return (scheme ? { ...rest, colorScheme: scheme } : rest) as P;
  });
}
