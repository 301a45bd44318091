const encoder = new TextEncoder();

/** UTF-8 bytes of a text as the list of numbers that `pty_write` takes. */
export function utf8Bytes(text: string): number[] {
  return Array.from(encoder.encode(text));
}

/** Streaming decoder: a character split between messages is joined; bad bytes become U+FFFD. */
export function createStreamDecoder(): (bytes: Uint8Array) => string {
  const decoder = new TextDecoder("utf-8");
  return (bytes) => decoder.decode(bytes, { stream: true });
}

/** A path as one single-quoted shell word, inner quotes doubled. */
export function quotePath(path: string): string {
  return `'${path.replace(/'/g, "''")}'`;
}
