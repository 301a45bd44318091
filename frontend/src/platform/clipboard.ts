// Text to the system clipboard. The web view lets a page write only while a
// user gesture lasts, and that ends across an awaited back-end call; a
// clipboard item holding a promise is accepted at the press and filled later.

/** Copies `text`, which may still be on its way; call it from the press itself. */
export async function copyText(text: string | Promise<string>): Promise<void> {
  const clipboard = typeof navigator === "undefined" ? undefined : navigator.clipboard;
  if (!clipboard) throw "clipboard unavailable";
  const pending = Promise.resolve(text);
  if (typeof ClipboardItem !== "undefined" && clipboard.write) {
    const item = new ClipboardItem({ "text/plain": pending.then((t) => new Blob([t], { type: "text/plain" })) });
    const written = clipboard.write([item]);
    written.catch(() => {});
    // The text's own failure is the one to report, not the clipboard's.
    await pending;
    await written;
    return;
  }
  await clipboard.writeText(await pending);
}
