// Keys that belong to the window (layout keys, rebindable shortcuts) must be
// seen before the terminal widget consumes them and must never reach the
// shell. Each owner registers a matcher, and optionally the action to run;
// the terminal's key handler refuses every key `isWindowKey` claims, and one
// capture-phase listener on the window runs the actions before any element
// (a text field that stops propagation included) sees the key.

export type WindowKeyMatcher = (event: KeyboardEvent) => boolean;
export type WindowKeyAction = (event: KeyboardEvent) => void;

type Entry = { matches: WindowKeyMatcher; run?: WindowKeyAction };

const entries = new Set<Entry>();
let captureInstalled = false;

/** Marks a field that records key chords: while it has the focus, its keys are its own. */
export const CHORD_FIELD_ATTR = "data-chord-field";

function onCapture(event: KeyboardEvent) {
  if (event.target instanceof Element && event.target.closest(`[${CHORD_FIELD_ATTR}]`)) return;
  for (const entry of entries) {
    if (!entry.run || !entry.matches(event)) continue;
    event.preventDefault();
    entry.run(event);
    return;
  }
}

export function registerWindowKeys(matcher: WindowKeyMatcher, action?: WindowKeyAction): () => void {
  const entry: Entry = { matches: matcher, run: action };
  entries.add(entry);
  if (action && !captureInstalled && typeof window !== "undefined") {
    window.addEventListener("keydown", onCapture, true);
    captureInstalled = true;
  }
  return () => {
    entries.delete(entry);
  };
}

export function isWindowKey(event: KeyboardEvent): boolean {
  for (const entry of entries) if (entry.matches(event)) return true;
  return false;
}

/** A chord with exactly these modifiers held. */
export function withModifiers(
  event: KeyboardEvent,
  mods: { ctrl?: boolean; alt?: boolean; shift?: boolean; meta?: boolean },
): boolean {
  return (
    event.ctrlKey === !!mods.ctrl &&
    event.altKey === !!mods.alt &&
    event.shiftKey === !!mods.shift &&
    event.metaKey === !!mods.meta
  );
}
