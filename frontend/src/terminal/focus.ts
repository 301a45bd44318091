import { useLayoutStore } from "../layout/layoutStore";
import type { LayoutState } from "../layout/layoutStore";
import { zoomedLeaf } from "../layout/model";
import { paneTerminals } from "./registry";

let pending: number | null = null;
// The pane that text typed from elsewhere went to, until the keyboard is back in it.
let typedPane: string | null = null;

function activeTabPane(): string | undefined {
  const s = useLayoutStore.getState();
  return s.tabs.find((t) => t.id === s.activeTabId)?.activePaneId;
}

// A dialog still open keeps the keyboard; its closing brings it to the pane.
// Focusing the pane meanwhile would hand keys to a terminal under the dialog
// whenever the dialog's own focused control had gone (a button disabled
// while it works).
const dialogOpen = () => document.querySelector('[role="dialog"][data-state="open"]') !== null;

// How long a focus that did not take is tried again, frame by frame.
const RETRY_MS = 2000;

// Nothing the user chose holds the keyboard: the page itself, or a terminal.
const keyboardIsFree = () => {
  const el = document.activeElement;
  return !el || el === document.body || el.closest(".terminal-box") !== null;
};

function focusSoon(since?: number): void {
  if (pending !== null) return;
  pending = requestAnimationFrame(() => {
    pending = null;
    if (dialogOpen()) return;
    const id = typedPane ?? activeTabPane();
    const term = id === undefined ? undefined : paneTerminals.get(id);
    if (!term) {
      typedPane = null;
      return;
    }
    term.focus();
    if (term.element?.contains(document.activeElement)) {
      typedPane = null;
      return;
    }
    // On a busy page the frame can come before the change that shows the pane
    // is drawn, and a hidden pane cannot take the keyboard: try again.
    const start = since ?? performance.now();
    if (keyboardIsFree() && performance.now() - start < RETRY_MS) focusSoon(start);
  });
}

/**
 * Gives the keyboard to the active tab's active pane once the page has drawn
 * the change that moved it (a hidden tab or a moved element cannot take focus).
 */
export function focusActivePane(): void {
  typedPane = null;
  focusSoon();
}

/** After text was typed into a pane from a panel, a dialog or the palette: the keyboard follows it. */
export function returnFocusToPane(paneId: string): void {
  typedPane = paneId;
  focusSoon();
}

/**
 * The closing of a dialog or the palette over the terminals: the keyboard goes
 * back to the pane that received text, else to the active pane, not to the
 * page or a button that could be pressed again.
 */
export function returnFocusOnClose(event: Event): void {
  event.preventDefault();
  focusSoon();
}

function zoomedInActiveTab(s: LayoutState): string | undefined {
  const tab = s.tabs.find((t) => t.id === s.activeTabId);
  return tab && zoomedLeaf(tab.rootPane)?.id;
}

// Switching tabs keeps each tab's active pane, and zooming moves the terminal
// element between slots: neither changes a pane's active flag, so the focus
// follows these changes here.
export function followLayoutFocus(): () => void {
  return useLayoutStore.subscribe((s, prev) => {
    if (s.activeTabId !== prev.activeTabId || zoomedInActiveTab(s) !== zoomedInActiveTab(prev)) focusActivePane();
  });
}
