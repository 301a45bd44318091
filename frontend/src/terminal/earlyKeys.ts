// Until a pane's widget is open its box holds the keyboard: what is typed
// meanwhile (text, Enter, Backspace, Tab) goes to the shell as the widget
// would have sent it. Other keys are left to the window's own handlers.
const NAMED = new Map([["Enter", "\r"], ["Backspace", "\x7f"], ["Tab", "\t"]]);

/** The bytes a key sends to the shell, or null for a key left alone. */
export function typedText(e: Pick<KeyboardEvent, "key" | "ctrlKey" | "altKey" | "metaKey" | "isComposing" | "defaultPrevented">): string | null {
  if (e.defaultPrevented || e.isComposing || e.ctrlKey || e.altKey || e.metaKey) return null;
  return NAMED.get(e.key) ?? ([...e.key].length === 1 ? e.key : null);
}

/** Passes each key typed into `box` to `send` until the returned stop is called. */
export function collectEarlyKeys(box: HTMLElement, send: (data: string) => void): () => void {
  const onKey = (e: KeyboardEvent) => {
    const data = typedText(e);
    if (data === null) return;
    e.preventDefault();
    send(data);
  };
  box.addEventListener("keydown", onKey);
  return () => box.removeEventListener("keydown", onKey);
}
