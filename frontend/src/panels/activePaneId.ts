import { useLayoutStore } from "../layout/layoutStore";

/** The active pane of the active tab, or null; redraws the caller when it changes. */
export function useActivePaneId(): string | null {
  return useLayoutStore((s) => s.tabs.find((t) => t.id === s.activeTabId)?.activePaneId ?? null);
}
