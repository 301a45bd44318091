import { describe, expect, it } from "vitest";
import { broadcastTargets } from "./broadcast";
import type { PaneLeaf, PaneNode, Tab } from "./model";

const leaf = (id: string, zoomed = false): PaneLeaf => ({ kind: "leaf", id, sessionId: "", ...(zoomed ? { zoomed } : {}) });
const row = (...children: PaneNode[]): PaneNode => ({ kind: "split", id: `s-${children.length}`, direction: "row", ratios: [], children });
const tab = (id: string, rootPane: PaneNode): Tab => ({ id, title: id, rootPane, activePaneId: "a" });

// Tab one holds a, b, c side by side; tab two holds d.
const tabs = (zoomed?: string) => [
  tab("one", row(leaf("a", zoomed === "a"), leaf("b", zoomed === "b"), leaf("c", zoomed === "c"))),
  tab("two", leaf("d")),
];

describe("broadcast targets", () => {
  it.each([
    ["every other broadcast pane of the shown tab", tabs(), "one", ["a", "b", "c"], "a", ["b", "c"]],
    ["only panes in the set", tabs(), "one", ["a", "c"], "a", ["c"]],
    ["nothing from a pane outside the set", tabs(), "one", ["b", "c"], "a", []],
    ["not a pane hidden behind the zoomed one", tabs("a"), "one", ["a", "b"], "a", []],
    ["from a pane hidden behind a zoom, only the zoomed one", tabs("c"), "one", ["a", "b", "c"], "a", ["c"]],
    ["not a pane of a hidden tab", tabs(), "one", ["a", "d"], "a", []],
    ["nothing without a shown tab", tabs(), null, ["a", "b"], "a", []],
  ])("%s", (_, list, activeTabId, broadcastPaneIds, from, expected) => {
    expect([...broadcastTargets({ tabs: list, activeTabId, broadcastPaneIds }, from)].sort()).toEqual(expected);
  });
});
