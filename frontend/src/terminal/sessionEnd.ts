// The last message of a session whose program ended. Output always comes as
// bytes, so an object on the output channel cannot be taken for it.
export type SessionEnd = { exit: number; text: string };

export function isSessionEnd(message: unknown): message is SessionEnd {
  if (typeof message !== "object" || message === null || message instanceof Uint8Array || Array.isArray(message))
    return false;
  const m = message as Record<string, unknown>;
  return typeof m.exit === "number" && typeof m.text === "string";
}

/**
 * What a key typed into an ended pane does: Enter starts the command again
 * (the key a user reaches for at such a notice); anything else is refused,
 * and the notice shows it.
 */
export function endedNoticeKey(data: string): "restart" | "refused" {
  return data === "\r" || data === "\n" ? "restart" : "refused";
}
