// Page-made ids: "<kind>-<Unix ms>-<n>" (per-kind counter from page start) or
// "<kind>-<Unix ms>-<random base-36 digits>".

const counters = new Map<string, number>();

export function countedId(kind: string): string {
  const n = (counters.get(kind) ?? 0) + 1;
  counters.set(kind, n);
  return `${kind}-${Date.now()}-${n}`;
}

export function randomId(kind: string): string {
  return `${kind}-${Date.now()}-${Math.random().toString(36).slice(2, 10)}`;
}

/** The text of a rejection: the back end rejects with plain strings. */
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  try {
    return JSON.stringify(error);
  } catch {
    return String(error);
  }
}

// "<kind>-<Unix ms>" ids: one made within the same millisecond as an earlier
// one (or as a taken id) takes the next free millisecond, so two never collide.
const lastMs = new Map<string, number>();

export function msId(kind: string, taken: Iterable<string> = []): string {
  const used = new Set(taken);
  let ms = Math.max(Date.now(), (lastMs.get(kind) ?? 0) + 1);
  while (used.has(`${kind}-${ms}`)) ms += 1;
  lastMs.set(kind, ms);
  return `${kind}-${ms}`;
}
