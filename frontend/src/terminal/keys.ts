import type { Terminal } from "@xterm/xterm";
import { isWindowKey } from "../app/windowKeys";

/** Decides a key inside the widget: false keeps it from the widget (and the shell). */
export type PaneKeyHandler = (event: KeyboardEvent) => boolean;

// The widget takes one custom key handler; window keys are refused first, so
// they bubble on to the window and never become input, and the pane's own
// keys (completion, block stepping) come after.
export function installPaneKeys(term: Terminal, paneKeys?: PaneKeyHandler): void {
  term.attachCustomKeyEventHandler((event) => {
    if (isWindowKey(event)) return false;
    return paneKeys ? paneKeys(event) : true;
  });
}
