import { Fragment, useRef } from "react";
import { useLayoutStore } from "../layout/layoutStore";
import type { PaneSplit, Tab } from "../layout/model";
import { NodeView } from "./TabView";

export function SplitView({ tab, split, headers }: { tab: Tab; split: PaneSplit; headers: boolean }) {
  const boxRef = useRef<HTMLDivElement>(null);
  const drag = useRef<{ index: number; before: number } | null>(null);
  const row = split.direction === "row";
  const counts = split.ratios.length === split.children.length;
  const grow = counts ? split.ratios : split.children.map(() => 1);

  const startDrag = (index: number, e: React.PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    e.preventDefault();
    e.currentTarget.setPointerCapture(e.pointerId);
    const total = grow.reduce((a, b) => a + b, 0);
    // Share of the children before the divider, as drawn when the drag began.
    const before = grow.slice(0, index).reduce((a, b) => a + b, 0) / total;
    drag.current = { index, before };
  };
  const moveDrag = (e: React.PointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    const box = boxRef.current;
    if (!d || !box) return;
    const rect = box.getBoundingClientRect();
    const f = row ? (e.clientX - rect.left) / rect.width : (e.clientY - rect.top) / rect.height;
    if (!Number.isFinite(f)) return;
    useLayoutStore.getState().resizeSplit(tab.id, split.id, d.index, f - d.before);
  };
  const endDrag = (e: React.PointerEvent<HTMLDivElement>) => {
    drag.current = null;
    if (e.currentTarget.hasPointerCapture(e.pointerId)) e.currentTarget.releasePointerCapture(e.pointerId);
  };

  return (
    <div ref={boxRef} className="split-view" data-direction={split.direction}>
      {split.children.map((child, i) => (
        <Fragment key={child.id}>
          {i > 0 && (
            <div
              className="pane-divider"
              role="separator"
              aria-orientation={row ? "vertical" : "horizontal"}
              aria-label="Resize terminal panes"
              tabIndex={0}
              onPointerDown={(e) => startDrag(i - 1, e)}
              onPointerMove={moveDrag}
              onPointerUp={endDrag}
              onPointerCancel={endDrag}
            />
          )}
          <div className="split-child" style={{ flexGrow: grow[i] }}>
            <NodeView tab={tab} node={child} headers={headers} />
          </div>
        </Fragment>
      ))}
    </div>
  );
}
