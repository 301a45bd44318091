// Closing a pane, a tab or the window, or replacing the layout, ends every
// program in the panes it drops. A pane whose terminal belongs to a program
// other than its own shell is asked about first; with none, the step runs at once.
import { create } from "zustand";
import { paneForeground } from "../stores/sessions";
import { paneTitle } from "../tabs/paneTitle";
import { useLayoutStore } from "./layoutStore";
import { findLeaf, leaves, type PaneLeaf, type Tab } from "./model";

export type RunningPane = { paneId: string; title: string; program: string };

type Pending = { panes: RunningPane[]; proceed: () => void };

export const useCloseGuardStore = create<{ pending: Pending | null }>(() => ({ pending: null }));

/** The panes among `panes` whose terminal a program other than their shell holds, in their order. */
export async function runningPanes(panes: readonly PaneLeaf[]): Promise<RunningPane[]> {
  const found = await Promise.all(
    panes.map(async (leaf) => {
      const fg = await paneForeground(leaf.id);
      return fg && !fg.shell ? { paneId: leaf.id, title: paneTitle(leaf), program: fg.program } : null;
    }),
  );
  return found.filter((p): p is RunningPane => p !== null);
}

/** Runs `proceed` at once when nothing runs in `panes`, else once the user confirms. */
export async function closeAsking(panes: readonly PaneLeaf[], proceed: () => void): Promise<void> {
  const running = await runningPanes(panes);
  if (running.length === 0) proceed();
  else useCloseGuardStore.setState({ pending: { panes: running, proceed } });
}

export function answerClose(confirmed: boolean): void {
  const pending = useCloseGuardStore.getState().pending;
  useCloseGuardStore.setState({ pending: null });
  if (confirmed) pending?.proceed();
}

const layout = () => useLayoutStore.getState();
const tabById = (tabId: string) => layout().tabs.find((t) => t.id === tabId);
const allPanes = () => layout().tabs.flatMap((t) => leaves(t.rootPane));

export function askClosePane(tabId: string, paneId: string): Promise<void> {
  const tab = tabById(tabId);
  const leaf = tab && findLeaf(tab.rootPane, paneId);
  if (!leaf || leaf.locked) return Promise.resolve();
  return closeAsking([leaf], () => layout().closePane(tabId, paneId));
}

export function askCloseOtherPanes(tabId: string, paneId: string): Promise<void> {
  const tab = tabById(tabId);
  const others = tab ? leaves(tab.rootPane).filter((l) => l.id !== paneId) : [];
  return closeAsking(others, () => layout().closeOtherPanes(tabId, paneId));
}

export function askCloseTab(tabId: string): Promise<void> {
  const tab = tabById(tabId);
  return closeAsking(tab ? leaves(tab.rootPane) : [], () => layout().closeTab(tabId));
}

/** Replaces every tab (a template or a saved workspace) once the panes it drops may end. */
export function askReplaceLayout(tabs: Tab[], activeTabId: string | null): Promise<void> {
  return closeAsking(allPanes(), () => layout().restoreLayout(tabs, activeTabId));
}

export function askCloseWindow(close: () => void): Promise<void> {
  return closeAsking(allPanes(), close);
}
