// Key chords as text ("Ctrl+Shift+T"): normalising, the chord of a key press,
// and the conflicts of a binding list.

const MODIFIERS = ["CTRL", "ALT", "SHIFT", "META"] as const;
const MODIFIER_KEYS = new Set(["Control", "Alt", "Shift", "Meta"]);

/** Upper-cased parts, the four modifiers first in their order, the rest by locale order. */
export function normaliseChord(text: string): string {
  const parts = text
    .split("+")
    .map((p) => p.trim().toUpperCase())
    .filter((p) => p.length > 0);
  const rank = (p: string) => {
    const i = (MODIFIERS as readonly string[]).indexOf(p);
    return i < 0 ? MODIFIERS.length : i;
  };
  parts.sort((a, b) => rank(a) - rank(b) || (rank(a) === MODIFIERS.length ? a.localeCompare(b) : 0));
  return parts.join("+");
}

type KeyLike = Pick<KeyboardEvent, "key" | "ctrlKey" | "altKey" | "shiftKey" | "metaKey">;

/** The normalised chord of a key-down event. */
export function eventChord(e: KeyLike): string {
  const parts: string[] = [];
  if (e.ctrlKey) parts.push("Ctrl");
  if (e.altKey) parts.push("Alt");
  if (e.shiftKey) parts.push("Shift");
  if (e.metaKey) parts.push("Meta");
  if (!MODIFIER_KEYS.has(e.key)) parts.push(e.key.length === 1 ? e.key.toUpperCase() : e.key);
  return normaliseChord(parts.join("+"));
}

/** Normalised chord → the commands bound to it, for chords bound more than once. */
export function chordConflicts(list: readonly { command: string; keys: string }[]): Map<string, string[]> {
  const byChord = new Map<string, string[]>();
  for (const s of list) {
    const chord = normaliseChord(s.keys);
    byChord.set(chord, [...(byChord.get(chord) ?? []), s.command]);
  }
  for (const [chord, commands] of byChord) if (commands.length < 2) byChord.delete(chord);
  return byChord;
}

/** "Conflicts with a, b" for a binding whose chord is taken by others, else null. */
export function conflictText(conflicts: Map<string, string[]>, command: string, keys: string): string | null {
  const others = conflicts.get(normaliseChord(keys))?.filter((c) => c !== command);
  return others && others.length > 0 ? `Conflicts with ${others.join(", ")}` : null;
}

// Named keys a binding may end in, by their upper-case spelling.
const NAMED_KEYS = new Map(
  [
    ...Array.from({ length: 24 }, (_, i) => `F${i + 1}`),
    "ArrowUp",
    "ArrowDown",
    "ArrowLeft",
    "ArrowRight",
    "Enter",
    "Tab",
    "Escape",
    "Backspace",
    "Delete",
    "Insert",
    "Home",
    "End",
    "PageUp",
    "PageDown",
  ].map((k) => [k.toUpperCase(), k]),
);
const MODIFIER_NAMES = ["Ctrl", "Alt", "Shift", "Meta"] as const;
const FUNCTION_KEY = /^F\d+$/;

/**
 * A binding text that names one whole chord, written the way the editor shows
 * it ("shift+ctrl+p" → "Ctrl+Shift+P"), or null. A whole chord is exactly one
 * key that is not a modifier, held with Ctrl, Alt or Meta unless it is a
 * function key: anything less would fire on plain typing, in a terminal too.
 */
export function wholeChord(text: string): string | null {
  const mods = new Set<string>();
  const keys: string[] = [];
  for (const raw of text.split("+")) {
    const part = raw.trim();
    if (part === "") continue;
    const mod = MODIFIER_NAMES.find((m) => m.toUpperCase() === part.toUpperCase());
    if (mod) mods.add(mod);
    else keys.push(part.length === 1 ? part.toUpperCase() : (NAMED_KEYS.get(part.toUpperCase()) ?? ""));
  }
  if (keys.length !== 1 || keys[0] === "") return null;
  const [key] = keys;
  if (!mods.has("Ctrl") && !mods.has("Alt") && !mods.has("Meta") && !FUNCTION_KEY.test(key)) return null;
  return [...MODIFIER_NAMES.filter((m) => mods.has(m)), key].join("+");
}

/** The chord a key press records in a shortcut field, or null when the press is typing or a lone modifier. */
export function recordedChord(e: KeyLike): string | null {
  if (MODIFIER_KEYS.has(e.key) || e.key === "+") return null;
  const mods = MODIFIER_NAMES.filter((_, i) => [e.ctrlKey, e.altKey, e.shiftKey, e.metaKey][i]);
  return wholeChord([...mods, e.key].join("+"));
}
