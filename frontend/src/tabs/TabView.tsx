import { useEffect } from "react";
import { registerWindowKeys, withModifiers } from "../app/windowKeys";
import { useLayoutStore } from "../layout/layoutStore";
import { leaves, zoomedLeaf, type NeighborDirection, type Tab } from "../layout/model";
import { PaneView } from "./PaneView";
import { SplitView } from "./SplitView";
import type { PaneNode } from "../layout/model";

const ARROWS: Record<string, NeighborDirection> = {
  ArrowLeft: "left",
  ArrowRight: "right",
  ArrowUp: "up",
  ArrowDown: "down",
};

export function NodeView({ tab, node, headers }: { tab: Tab; node: PaneNode; headers: boolean }) {
  if (node.kind === "leaf") return <PaneView tab={tab} leaf={node} headers={headers} />;
  return <SplitView tab={tab} split={node} headers={headers} />;
}

export function TabView({ tab, shown }: { tab: Tab; shown: boolean }) {
  const zoomed = zoomedLeaf(tab.rootPane);
  const headers = leaves(tab.rootPane).length > 1;

  // Only the shown tab claims the keys; hidden tabs leave them alone.
  useEffect(() => {
    if (!shown) return;
    return registerWindowKeys(
      (e) => e.type === "keydown" && e.key in ARROWS && withModifiers(e, { ctrl: true, alt: true }),
      (e) => useLayoutStore.getState().focusNeighbor(tab.id, ARROWS[e.key]),
    );
  }, [shown, tab.id]);

  return (
    <div className="tab-view" role="tabpanel" aria-label={tab.title} hidden={!shown} aria-hidden={!shown}>
      {zoomed ? <PaneView tab={tab} leaf={zoomed} headers={headers} /> : <NodeView tab={tab} node={tab.rootPane} headers={headers} />}
    </div>
  );
}
