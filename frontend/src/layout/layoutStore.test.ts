import { beforeEach, describe, expect, it } from "vitest";
import { defaultShellTitle } from "../platform/words";
import { useLayoutStore } from "./layoutStore";
import { findNeighbor, leaves, type PaneLeaf, type PaneNode, type PaneSplit, type Tab } from "./model";

const leaf = (id: string, extra: Partial<PaneLeaf> = {}): PaneLeaf => ({ kind: "leaf", id, sessionId: "", ...extra });
const split = (id: string, direction: "row" | "column", children: PaneNode[], ratios?: number[]): PaneSplit => ({
  kind: "split",
  id,
  direction,
  ratios: ratios ?? children.map(() => 1 / children.length),
  children,
});
const tab = (id: string, root: PaneNode, active = leaves(root)[0].id): Tab => ({ id, title: id, rootPane: root, activePaneId: active });

const state = () => useLayoutStore.getState();
const tabOf = (id: string) => state().tabs.find((t) => t.id === id)!;

function load(tabs: Tab[], active: string | null = tabs[0]?.id ?? null) {
  useLayoutStore.setState({ tabs, activeTabId: active, recentlyClosedTabs: [], focusMode: false, broadcastPaneIds: [] });
}

beforeEach(() => load([]));

describe("tabs", () => {
  it("adds tabs with a single active leaf and makes the last one active", () => {
    const a = state().addTab();
    const b = state().addProfileTab("ssh", "ssh.exe", ["host"]);
    expect(state().tabs.map((t) => t.id)).toEqual([a, b]);
    expect(a).toMatch(/^tab-\d+-\d+$/);
    expect(state().activeTabId).toBe(b);
    const root = tabOf(b).rootPane as PaneLeaf;
    expect(root).toMatchObject({ kind: "leaf", sessionId: "", profileCommand: "ssh.exe", profileArgs: ["host"] });
    expect(root.id).toMatch(/^pane-\d+-\d+$/);
    expect(tabOf(a).title).toBe(defaultShellTitle());
  });

  it("remembers closed tabs, newest first, at most ten, and reopens the newest", () => {
    const ids = Array.from({ length: 11 }, () => state().addTab());
    for (const id of ids) state().closeTab(id);
    expect(state().recentlyClosedTabs.map((t) => t.id)).toEqual(ids.slice(1).reverse());
    expect(state().activeTabId).toBeNull();
    state().restoreTab();
    expect(state().tabs.map((t) => t.id)).toEqual([ids[10]]);
    expect(state().activeTabId).toBe(ids[10]);
  });

  it("closing the active tab activates the last remaining one; closing another keeps the active", () => {
    load([tab("t1", leaf("p1")), tab("t2", leaf("p2")), tab("t3", leaf("p3"))], "t1");
    state().closeTab("t2");
    expect(state().activeTabId).toBe("t1");
    state().closeTab("t1");
    expect(state().activeTabId).toBe("t3");
  });

  it("restoreLayout keeps a known active id, else the first tab", () => {
    const tabs = [tab("t1", leaf("p1")), tab("t2", leaf("p2"))];
    state().restoreLayout(tabs, "t2");
    expect(state().activeTabId).toBe("t2");
    state().restoreLayout(tabs, "gone");
    expect(state().activeTabId).toBe("t1");
    state().restoreLayout([], "t1");
    expect(state().activeTabId).toBeNull();
  });
});

describe("split and close", () => {
  it("splits a leaf into [old, new] with equal ratios, the new one active; splits nest", () => {
    load([tab("t", leaf("a"))]);
    const b = state().splitPane("t", "a", "row")!;
    const c = state().splitPane("t", b, "row")!;
    const root = tabOf("t").rootPane as PaneSplit;
    expect(root).toMatchObject({ kind: "split", direction: "row", ratios: [0.5, 0.5] });
    expect(root.children[0]).toMatchObject({ id: "a" });
    expect(root.children[1]).toMatchObject({ kind: "split", children: [{ id: b }, { id: c }] });
    expect(tabOf("t").activePaneId).toBe(c);
    expect(state().splitPane("t", "missing", "row")).toBeNull();
  });

  it.each([
    {
      name: "sibling takes the inner split's place, outer ratios kept",
      root: split("s1", "row", [leaf("a"), split("s2", "column", [leaf("b"), leaf("c")])], [0.3, 0.7]),
      remove: "c",
      expected: split("s1", "row", [leaf("a"), leaf("b")], [0.3, 0.7]),
    },
    {
      name: "one of three children leaves two at equal shares",
      root: split("s1", "row", [leaf("a"), leaf("b"), leaf("c")], [0.2, 0.3, 0.5]),
      remove: "b",
      expected: split("s1", "row", [leaf("a"), leaf("c")], [0.5, 0.5]),
    },
  ])("closePane: $name", ({ root, remove, expected }) => {
    load([tab("t", root, remove)]);
    state().closePane("t", remove);
    expect(tabOf("t").rootPane).toEqual(expected);
    expect(tabOf("t").activePaneId).toBe("a");
  });

  it("closing the only pane removes the tab without remembering it", () => {
    load([tab("t1", leaf("a")), tab("t2", leaf("b")), tab("t3", leaf("c"))], "t3");
    state().closePane("t1", "a");
    expect(state().tabs.map((t) => t.id)).toEqual(["t2", "t3"]);
    expect(state().recentlyClosedTabs).toEqual([]);
    expect(state().activeTabId).toBe("t3");
  });

  it("locks: closePane and closeOtherPanes on a locked leaf do nothing; others go even when locked", () => {
    load([tab("t", split("s", "row", [leaf("a", { locked: true }), leaf("b")]))]);
    const before = tabOf("t");
    state().closePane("t", "a");
    state().closeOtherPanes("t", "a");
    expect(tabOf("t")).toBe(before);
    state().closeOtherPanes("t", "b");
    expect(tabOf("t").rootPane).toEqual(leaf("b"));
    expect(tabOf("t").activePaneId).toBe("b");
  });

  it("duplicatePane copies command, arguments and directory only", () => {
    load([tab("t", leaf("a", { profileCommand: "bash", profileArgs: ["-l"], cwd: "/tmp", titleOverride: "x", locked: true }))]);
    const id = state().duplicatePane("t", "a")!;
    const root = tabOf("t").rootPane as PaneSplit;
    expect(root.direction).toBe("row");
    expect(root.children[1]).toEqual(leaf(id, { profileCommand: "bash", profileArgs: ["-l"], cwd: "/tmp" }));
  });
});

describe("move between tabs", () => {
  it("moves a leaf beside the target's active pane and shows the target", () => {
    load([tab("src", split("s", "row", [leaf("a"), leaf("b")]), "b"), tab("dst", leaf("c"))], "src");
    state().movePaneToTab("src", "b", "dst");
    expect(tabOf("src")).toEqual(tab("src", leaf("a")));
    const root = tabOf("dst").rootPane as PaneSplit;
    expect(root).toMatchObject({ direction: "row", ratios: [0.5, 0.5], children: [leaf("c"), leaf("b")] });
    expect(tabOf("dst").activePaneId).toBe("b");
    expect(state().activeTabId).toBe("dst");
  });

  it("moving the last leaf removes the source tab; the same tab changes nothing", () => {
    load([tab("src", leaf("a")), tab("dst", leaf("c"))]);
    const before = state().tabs;
    state().movePaneToTab("dst", "c", "dst");
    expect(state().tabs).toBe(before);
    state().movePaneToTab("src", "a", "dst");
    expect(state().tabs.map((t) => t.id)).toEqual(["dst"]);
    expect(state().recentlyClosedTabs).toEqual([]);
  });
});

describe("resizeSplit", () => {
  it.each([
    { ratios: [0.5, 0.5], index: 0, share: 0, expected: [0.1, 0.9] },
    { ratios: [0.5, 0.5], index: 0, share: 1, expected: [0.9, 0.1] },
    { ratios: [0.25, 0.25, 0.5], index: 0, share: 0, expected: [0.1, 0.4, 0.5] },
    { ratios: [0.25, 0.25, 0.5], index: 1, share: 0.3, expected: [0.25, 0.3, 0.45] },
    { ratios: [3, 7], index: 0, share: 0.5, expected: [0.5, 0.5] },
    { ratios: [0.05, 0.95], index: 0, share: 0.33333333, expected: [0.333333, 0.666667] },
    { ratios: [1], index: 0, share: 0.3, expected: [0.3, 0.7] },
  ])("ratios $ratios, divider $index, share $share → $expected", ({ ratios, index, share, expected }) => {
    const children = (ratios.length === 1 ? [0, 1] : ratios).map((_, i) => leaf(`p${i}`));
    load([tab("t", split("s", "row", children, ratios))]);
    state().resizeSplit("t", "s", index, share);
    const got = (tabOf("t").rootPane as PaneSplit).ratios;
    expected.forEach((v, i) => expect(got[i]).toBeCloseTo(v, 6));
  });

  it("ignores dividers out of range", () => {
    load([tab("t", split("s", "row", [leaf("a"), leaf("b")], [0.4, 0.6]))]);
    const before = tabOf("t");
    state().resizeSplit("t", "s", 1, 0.5);
    state().resizeSplit("t", "s", -1, 0.5);
    expect(tabOf("t")).toBe(before);
  });
});

describe("neighbour focus", () => {
  const root = split("s1", "row", [leaf("left"), split("s2", "column", [leaf("up"), leaf("down")])]);
  it.each([
    { from: "left", dir: "right", to: "up" },
    { from: "up", dir: "left", to: "left" },
    { from: "down", dir: "left", to: "left" },
    { from: "left", dir: "left", to: undefined },
    { from: "up", dir: "down", to: "down" },
    { from: "down", dir: "up", to: "up" },
    { from: "left", dir: "up", to: undefined },
  ] as const)("$from going $dir → $to", ({ from, dir, to }) => {
    expect(findNeighbor(root, from, dir)).toBe(to);
  });

  it("focusNeighbor moves the tab's active pane, or keeps it", () => {
    load([tab("t", root, "left")]);
    state().focusNeighbor("t", "right");
    expect(tabOf("t").activePaneId).toBe("up");
    state().focusNeighbor("t", "right");
    expect(tabOf("t").activePaneId).toBe("up");
  });
});

describe("flags and names", () => {
  it("toggles zoom and lock, renames with trimming, and clears an empty name", () => {
    load([tab("t", leaf("a"))]);
    state().togglePaneZoom("t", "a");
    state().togglePaneLock("t", "a");
    state().renamePane("t", "a", "  build  ");
    expect(tabOf("t").rootPane).toMatchObject({ zoomed: true, locked: true, titleOverride: "build" });
    state().renamePane("t", "a", "   ");
    expect(tabOf("t").rootPane).not.toHaveProperty("titleOverride");
    state().togglePaneZoom("t", "a");
    expect(tabOf("t").rootPane).toMatchObject({ zoomed: false });
  });

  it("broadcast set and focus mode toggle; closing a pane keeps its broadcast id", () => {
    load([tab("t", split("s", "row", [leaf("a"), leaf("b")]))]);
    state().toggleBroadcastPane("a");
    state().toggleBroadcastPane("b");
    state().toggleBroadcastPane("b");
    state().closePane("t", "a");
    expect(state().broadcastPaneIds).toEqual(["a"]);
    state().toggleFocusMode();
    expect(state().focusMode).toBe(true);
  });

  it("actions on unknown tabs or panes change nothing", () => {
    load([tab("t", leaf("a"))]);
    const before = state().tabs;
    state().setActivePaneInTab("t", "nope");
    state().setActiveTab("nope");
    state().closePane("nope", "a");
    state().togglePaneZoom("t", "nope");
    state().movePaneToTab("t", "nope", "t2");
    expect(state().duplicatePane("t", "nope")).toBeNull();
    expect(state().tabs).toBe(before);
    expect(state().activeTabId).toBe("t");
  });
});
