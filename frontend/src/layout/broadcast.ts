import type { LayoutState } from "./layoutStore";
import { drawnLeaves } from "./model";

type Shown = Pick<LayoutState, "tabs" | "activeTabId" | "broadcastPaneIds">;

/**
 * The panes that input typed into `fromPaneId` is copied to: the other
 * broadcast panes the user can see, those the shown tab draws. A pane of a
 * hidden tab or one hidden behind a zoomed pane gets nothing, nor does any
 * pane when the typing one is not in the broadcast set.
 */
export function broadcastTargets(state: Shown, fromPaneId: string): Set<string> {
  const targets = new Set<string>();
  if (!state.broadcastPaneIds.includes(fromPaneId)) return targets;
  const tab = state.tabs.find((t) => t.id === state.activeTabId);
  if (!tab) return targets;
  for (const leaf of drawnLeaves(tab.rootPane))
    if (leaf.id !== fromPaneId && state.broadcastPaneIds.includes(leaf.id)) targets.add(leaf.id);
  return targets;
}
