// A link clicked in a terminal opens in the user's browser: the window shell
// turns the new-window request into the platform's URL opener and never opens
// a window of its own. Only web links go; anything else is dropped here, and
// the shell checks again.
export function isWebLink(uri: string): boolean {
  try {
    const url = new URL(uri);
    return (url.protocol === "http:" || url.protocol === "https:") && url.host !== "";
  } catch {
    return false;
  }
}

export function openLink(event: MouseEvent | undefined, uri: string): void {
  event?.preventDefault();
  if (!isWebLink(uri)) return;
  window.open(uri, "_blank", "noopener");
}
