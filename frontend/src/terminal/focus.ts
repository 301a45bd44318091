import { useLayoutStore } from "../layout/layoutStore";
import type { LayoutState } from "../layout/layoutStore";
import { leaves } from "../layout/model";
import { paneTerminals } from "./registry";

let pending: number | null = null;

/**
 * Gives the keyboard to the active tab's active pane once the page has drawn
 * the change that moved it (a hidden tab or a moved element cannot take focus).
 */
export function focusActivePane(): void {
  if (pending !== null) return;
  pending = requestAnimationFrame(() => {
    pending = null;
    const s = useLayoutStore.getState();
    const tab = s.tabs.find((t) => t.id === s.activeTabId);
    if (tab) paneTerminals.get(tab.activePaneId)?.focus();
  });
}

function zoomedInActiveTab(s: LayoutState): string | undefined {
  const tab = s.tabs.find((t) => t.id === s.activeTabId);
  return tab && leaves(tab.rootPane).find((l) => l.zoomed)?.id;
}

// Switching tabs keeps each tab's active pane, and zooming moves the terminal
// element between slots: neither changes a pane's active flag, so the focus
// follows these changes here.
export function followLayoutFocus(): () => void {
  return useLayoutStore.subscribe((s, prev) => {
    if (s.activeTabId !== prev.activeTabId || zoomedInActiveTab(s) !== zoomedInActiveTab(prev)) focusActivePane();
  });
}
