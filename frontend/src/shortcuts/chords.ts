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
