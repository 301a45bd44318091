import { create } from "zustand";
import { countedId } from "../stores/ids";
import { defaultShellTitle } from "../platform/words";
import {
  findLeaf,
  findNeighbor,
  firstLeaf,
  leaves,
  mapLeaf,
  newLeaf,
  newSplit,
  present,
  removeLeaf,
  resizeInTree,
  type Direction,
  type NeighborDirection,
  type PaneLeaf,
  type PaneNode,
  type Tab,
} from "./model";

export const MAX_CLOSED_TABS = 10;

export type LayoutState = {
  tabs: Tab[];
  activeTabId: string | null;
  recentlyClosedTabs: Tab[];
  focusMode: boolean;
  broadcastPaneIds: string[];

  addTab: (title?: string) => string;
  addProfileTab: (title: string, command: string, args: string[]) => string;
  restoreTab: () => void;
  closeTab: (tabId: string) => void;
  setActiveTab: (tabId: string) => void;
  setActivePaneInTab: (tabId: string, paneId: string) => void;
  splitPane: (tabId: string, paneId: string, direction: Direction) => string | null;
  closePane: (tabId: string, paneId: string) => void;
  closeOtherPanes: (tabId: string, paneId: string) => void;
  duplicatePane: (tabId: string, paneId: string) => string | null;
  movePaneToTab: (sourceTabId: string, paneId: string, targetTabId: string) => void;
  resizeSplit: (tabId: string, splitId: string, index: number, share: number) => void;
  focusNeighbor: (tabId: string, direction: NeighborDirection) => void;
  togglePaneZoom: (tabId: string, paneId: string) => void;
  togglePaneLock: (tabId: string, paneId: string) => void;
  renamePane: (tabId: string, paneId: string, text: string) => void;
  /** Records where the pane's program works, in whichever tab holds it. */
  setPaneCwd: (paneId: string, cwd: string) => void;
  toggleFocusMode: () => void;
  toggleBroadcastPane: (paneId: string) => void;
  restoreLayout: (tabs: Tab[], activeTabId: string | null) => void;
};

type Data = Pick<LayoutState, "tabs" | "activeTabId" | "recentlyClosedTabs" | "focusMode" | "broadcastPaneIds">;

const replaceTab = (tabs: Tab[], tab: Tab) => tabs.map((t) => (t.id === tab.id ? tab : t));
const lastId = (tabs: Tab[]) => (tabs.length > 0 ? tabs[tabs.length - 1].id : null);

function insertSplit(root: PaneNode, paneId: string, direction: Direction, added: PaneLeaf): PaneNode {
  return mapLeaf(root, paneId, (leaf) => ({ ...newSplit(direction, [leaf, added]), ratios: [0.5, 0.5] }));
}

export const useLayoutStore = create<LayoutState>((set, get) => {
  const tabById = (id: string) => get().tabs.find((t) => t.id === id);
  const update = (fn: (s: Data) => Partial<Data> | null) =>
    set((s) => {
      const next = fn(s);
      return next ?? s;
    });

  const addLeafTab = (title: string, leaf: PaneLeaf): string => {
    const tab: Tab = { id: countedId("tab"), title, rootPane: leaf, activePaneId: leaf.id };
    set((s) => ({ tabs: [...s.tabs, tab], activeTabId: tab.id }));
    return tab.id;
  };

  const splitPane = (tabId: string, paneId: string, direction: Direction): PaneLeaf | null => {
    const tab = tabById(tabId);
    const leaf = tab && findLeaf(tab.rootPane, paneId);
    if (!tab || !leaf) return null;
    const added = newLeaf();
    const next = { ...tab, rootPane: insertSplit(tab.rootPane, paneId, direction, added), activePaneId: added.id };
    set((s) => ({ tabs: replaceTab(s.tabs, next) }));
    return added;
  };

  const editLeaf = (tabId: string, paneId: string, fn: (leaf: PaneLeaf) => PaneLeaf) =>
    update((s) => {
      const tab = s.tabs.find((t) => t.id === tabId);
      if (!tab || !findLeaf(tab.rootPane, paneId)) return null;
      return { tabs: replaceTab(s.tabs, { ...tab, rootPane: mapLeaf(tab.rootPane, paneId, fn) }) };
    });

  return {
    tabs: [],
    activeTabId: null,
    recentlyClosedTabs: [],
    focusMode: false,
    broadcastPaneIds: [],

    addTab: (title = defaultShellTitle()) => addLeafTab(title, newLeaf()),
    addProfileTab: (title, command, args) =>
      addLeafTab(title, newLeaf({ profileCommand: command, profileArgs: [...args] })),

    restoreTab: () =>
      update((s) => {
        const [tab, ...rest] = s.recentlyClosedTabs;
        if (!tab) return null;
        return { recentlyClosedTabs: rest, tabs: [...s.tabs, tab], activeTabId: tab.id };
      }),

    closeTab: (tabId) =>
      update((s) => {
        const tab = s.tabs.find((t) => t.id === tabId);
        if (!tab) return null;
        const tabs = s.tabs.filter((t) => t.id !== tabId);
        return {
          tabs,
          recentlyClosedTabs: [tab, ...s.recentlyClosedTabs].slice(0, MAX_CLOSED_TABS),
          activeTabId: s.activeTabId === tabId ? lastId(tabs) : s.activeTabId,
        };
      }),

    setActiveTab: (tabId) => update((s) => (s.tabs.some((t) => t.id === tabId) ? { activeTabId: tabId } : null)),

    setActivePaneInTab: (tabId, paneId) =>
      update((s) => {
        const tab = s.tabs.find((t) => t.id === tabId);
        if (!tab || !findLeaf(tab.rootPane, paneId) || tab.activePaneId === paneId) return null;
        return { tabs: replaceTab(s.tabs, { ...tab, activePaneId: paneId }) };
      }),

    splitPane: (tabId, paneId, direction) => splitPane(tabId, paneId, direction)?.id ?? null,

    closePane: (tabId, paneId) =>
      update((s) => {
        const tab = s.tabs.find((t) => t.id === tabId);
        const leaf = tab && findLeaf(tab.rootPane, paneId);
        if (!tab || !leaf || leaf.locked) return null;
        const root = removeLeaf(tab.rootPane, paneId);
        if (!root) {
          const tabs = s.tabs.filter((t) => t.id !== tabId);
          return { tabs, activeTabId: lastId(tabs) };
        }
        return { tabs: replaceTab(s.tabs, { ...tab, rootPane: root, activePaneId: firstLeaf(root).id }) };
      }),

    closeOtherPanes: (tabId, paneId) =>
      update((s) => {
        const tab = s.tabs.find((t) => t.id === tabId);
        const leaf = tab && findLeaf(tab.rootPane, paneId);
        if (!tab || !leaf || leaf.locked) return null;
        return { tabs: replaceTab(s.tabs, { ...tab, rootPane: leaf, activePaneId: leaf.id }) };
      }),

    duplicatePane: (tabId, paneId) => {
      const tab = tabById(tabId);
      const source = tab && findLeaf(tab.rootPane, paneId);
      if (!source) return null;
      const added = splitPane(tabId, paneId, "row");
      if (!added) return null;
      const copy: Partial<PaneLeaf> = {};
      if (present(source.profileCommand)) copy.profileCommand = source.profileCommand;
      if (present(source.profileArgs)) copy.profileArgs = [...source.profileArgs];
      if (present(source.cwd)) copy.cwd = source.cwd;
      editLeaf(tabId, added.id, (leaf) => ({ ...leaf, ...copy }));
      return added.id;
    },

    movePaneToTab: (sourceTabId, paneId, targetTabId) =>
      update((s) => {
        if (sourceTabId === targetTabId) return null;
        const source = s.tabs.find((t) => t.id === sourceTabId);
        const target = s.tabs.find((t) => t.id === targetTabId);
        const leaf = source && findLeaf(source.rootPane, paneId);
        if (!source || !target || !leaf) return null;
        const sourceRoot = removeLeaf(source.rootPane, paneId);
        const wrap = (root: PaneNode): PaneNode => ({ ...newSplit("row", [root, leaf]), ratios: [0.5, 0.5] });
        // A target whose active pane is gone still takes the pane, beside its whole tree.
        const targetRoot = findLeaf(target.rootPane, target.activePaneId)
          ? mapLeaf(target.rootPane, target.activePaneId, wrap)
          : wrap(target.rootPane);
        const tabs = s.tabs.flatMap((t) => {
          if (t.id === sourceTabId) return sourceRoot ? [{ ...t, rootPane: sourceRoot, activePaneId: firstLeaf(sourceRoot).id }] : [];
          if (t.id === targetTabId) return [{ ...t, rootPane: targetRoot, activePaneId: leaf.id }];
          return [t];
        });
        return { tabs, activeTabId: targetTabId };
      }),

    resizeSplit: (tabId, splitId, index, share) =>
      update((s) => {
        const tab = s.tabs.find((t) => t.id === tabId);
        if (!tab) return null;
        const root = resizeInTree(tab.rootPane, splitId, index, share);
        return root === tab.rootPane ? null : { tabs: replaceTab(s.tabs, { ...tab, rootPane: root }) };
      }),

    focusNeighbor: (tabId, direction) => {
      const tab = tabById(tabId);
      if (!tab) return;
      const id = findNeighbor(tab.rootPane, tab.activePaneId, direction);
      if (id) get().setActivePaneInTab(tabId, id);
    },

    togglePaneZoom: (tabId, paneId) => editLeaf(tabId, paneId, (l) => ({ ...l, zoomed: !l.zoomed })),
    togglePaneLock: (tabId, paneId) => editLeaf(tabId, paneId, (l) => ({ ...l, locked: !l.locked })),
    renamePane: (tabId, paneId, text) =>
      editLeaf(tabId, paneId, (l) => {
        const title = text.trim();
        const next = { ...l };
        if (title) next.titleOverride = title;
        else delete next.titleOverride;
        return next;
      }),

    setPaneCwd: (paneId, cwd) =>
      update((s) => {
        const tab = s.tabs.find((t) => findLeaf(t.rootPane, paneId));
        // An unchanged directory leaves the tabs as they are, so nothing saves.
        if (!tab || findLeaf(tab.rootPane, paneId)?.cwd === cwd) return null;
        return { tabs: replaceTab(s.tabs, { ...tab, rootPane: mapLeaf(tab.rootPane, paneId, (l) => ({ ...l, cwd })) }) };
      }),

    toggleFocusMode: () => set((s) => ({ focusMode: !s.focusMode })),
    toggleBroadcastPane: (paneId) =>
      set((s) => ({
        broadcastPaneIds: s.broadcastPaneIds.includes(paneId)
          ? s.broadcastPaneIds.filter((id) => id !== paneId)
          : [...s.broadcastPaneIds, paneId],
      })),

    restoreLayout: (tabs, activeTabId) =>
      set({
        tabs,
        activeTabId: tabs.some((t) => t.id === activeTabId) ? activeTabId : (tabs[0]?.id ?? null),
      }),
  };
});

/** The active tab's active pane, when there is an active tab. */
export function activePane(): { tabId: string; paneId: string } | null {
  const s = useLayoutStore.getState();
  const tab = s.tabs.find((t) => t.id === s.activeTabId);
  return tab ? { tabId: tab.id, paneId: tab.activePaneId } : null;
}

export { leaves };
