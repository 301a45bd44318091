// Keys that belong to the window (layout keys, rebindable shortcuts) must be
// seen before the terminal widget consumes them and must never reach the
// shell. Each owner registers a matcher; the terminal's key handler and the
// window's capture listener both ask `isWindowKey`.

export type WindowKeyMatcher = (event: KeyboardEvent) => boolean;

const matchers = new Set<WindowKeyMatcher>();

export function registerWindowKeys(matcher: WindowKeyMatcher): () => void {
  matchers.add(matcher);
  return () => {
    matchers.delete(matcher);
  };
}

export function isWindowKey(event: KeyboardEvent): boolean {
  for (const m of matchers) if (m(event)) return true;
  return false;
}
