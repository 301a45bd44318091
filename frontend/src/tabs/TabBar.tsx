import { useEffect, useRef } from "react";
import { askCloseTab } from "../layout/closeGuard";
import { useLayoutStore } from "../layout/layoutStore";
import { findLeaf, type Tab } from "../layout/model";
import { useChromeFilled } from "../stores/chrome";
import { useNoticesStore } from "../stores/notices";
import { hasType, PANE_DRAG_TYPE, readPaneDrag, TAB_DRAG_TYPE } from "./dragTypes";

function TabElement({ tab, active }: { tab: Tab; active: boolean }) {
  const notices = useNoticesStore((s) => s.items.filter((n) => findLeaf(tab.rootPane, n.paneId)).length);
  const setActiveTab = useLayoutStore((s) => s.setActiveTab);
  const movePaneToTab = useLayoutStore((s) => s.movePaneToTab);
  return (
    <div
      role="tab"
      className="tab"
      aria-selected={active}
      data-active={active || undefined}
      tabIndex={active ? 0 : -1}
      draggable
      title={tab.title}
      onClick={() => setActiveTab(tab.id)}
      onKeyDown={(e) => {
        if (e.key === "Enter" || e.key === " ") {
          e.preventDefault();
          setActiveTab(tab.id);
        }
      }}
      onDragStart={(e) => e.dataTransfer.setData(TAB_DRAG_TYPE, tab.id)}
      onDragOver={(e) => {
        if (hasType(e, PANE_DRAG_TYPE)) e.preventDefault();
      }}
      onDrop={(e) => {
        const pane = readPaneDrag(e.dataTransfer.getData(PANE_DRAG_TYPE));
        if (!pane) return;
        e.preventDefault();
        movePaneToTab(pane.tabId, pane.paneId, tab.id);
      }}
    >
      <span className="tab-icon" aria-hidden="true">
        &gt;_
      </span>
      <span className="tab-title">{tab.title}</span>
      {notices > 0 && (
        <span className="tab-badge" aria-label={`${notices} notifications`}>
          {notices}
        </span>
      )}
      <button
        type="button"
        className="tab-close"
        aria-label={`Close ${tab.title}`}
        tabIndex={-1}
        onClick={(e) => {
          e.stopPropagation();
          void askCloseTab(tab.id);
        }}
      >
        ×
      </button>
    </div>
  );
}

// A strip too narrow for its tabs scrolls sideways, with the wheel too, and
// keeps the active tab in view; "+" stays pinned at its right end.
function useTabStripScroll(activeTabId: string | null, count: number) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const strip = ref.current!;
    const onWheel = (e: WheelEvent) => {
      const delta = Math.abs(e.deltaX) > Math.abs(e.deltaY) ? e.deltaX : e.deltaY;
      if (delta === 0 || strip.scrollWidth <= strip.clientWidth) return;
      e.preventDefault();
      strip.scrollLeft += e.deltaMode === WheelEvent.DOM_DELTA_LINE ? delta * 32 : delta;
    };
    strip.addEventListener("wheel", onWheel, { passive: false });
    return () => strip.removeEventListener("wheel", onWheel);
  }, []);
  useEffect(() => {
    ref.current?.querySelector<HTMLElement>('.tab[aria-selected="true"]')?.scrollIntoView({ block: "nearest", inline: "nearest" });
  }, [activeTabId, count]);
  return ref;
}

export function TabBar() {
  const filled = useChromeFilled();
  return <div className="tab-bar">{filled && <TabBarContents />}</div>;
}

function TabBarContents() {
  const tabs = useLayoutStore((s) => s.tabs);
  const activeTabId = useLayoutStore((s) => s.activeTabId);
  const addTab = useLayoutStore((s) => s.addTab);
  const stripRef = useTabStripScroll(activeTabId, tabs.length);
  const split = (direction: "row" | "column") => {
    const s = useLayoutStore.getState();
    const tab = s.tabs.find((t) => t.id === s.activeTabId);
    if (tab) s.splitPane(tab.id, tab.activePaneId, direction);
  };
  return (
    <>
      <div ref={stripRef} className="tab-strip" role="tablist" aria-label="Terminal tabs">
        {tabs.map((tab) => (
          <TabElement key={tab.id} tab={tab} active={tab.id === activeTabId} />
        ))}
        <button type="button" className="tab-new" aria-label="New tab" title="New tab" onClick={() => addTab()}>
          +
        </button>
      </div>
      <div className="tab-tools" role="group" aria-label="Terminal layout tools">
        <button type="button" className="toolbar-button" aria-label="Split right" title="Split right" onClick={() => split("row")}>
          ↔
        </button>
        <button type="button" className="toolbar-button" aria-label="Split down" title="Split down" onClick={() => split("column")}>
          ↕
        </button>
      </div>
    </>
  );
}
