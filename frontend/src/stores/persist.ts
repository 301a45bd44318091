// Local-storage envelope of the page's kept stores: {"state": {...}, "version": 1}.
// Read once at start; a stored object with another numeric version is ignored.

export const STORE_VERSION = 1;

export function readPersisted<T extends object>(key: string, defaults: T): T {
  let text: string | null = null;
  try {
    text = window.localStorage.getItem(key);
  } catch {
    return defaults;
  }
  if (text === null) return defaults;
  try {
    const value = JSON.parse(text) as unknown;
    if (!value || typeof value !== "object") return defaults;
    const envelope = value as { state?: unknown; version?: unknown };
    if (typeof envelope.version === "number" && envelope.version !== STORE_VERSION) return defaults;
    if (!envelope.state || typeof envelope.state !== "object") return defaults;
    return { ...defaults, ...(envelope.state as Partial<T>) };
  } catch {
    return defaults;
  }
}

export function writePersisted(key: string, state: object): void {
  try {
    window.localStorage.setItem(key, JSON.stringify({ state, version: STORE_VERSION }));
  } catch {
    // Storage full or blocked: the page keeps working on what it holds.
  }
}
