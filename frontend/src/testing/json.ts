/** What the page's JSON reader says of a text that is not JSON (its wording differs between engines). */
export function jsonReaderError(text: string): string {
  try {
    JSON.parse(text);
  } catch (e) {
    return (e as Error).message;
  }
  throw new Error(`${text} is JSON`);
}
