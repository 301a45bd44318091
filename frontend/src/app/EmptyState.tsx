import { DEFAULT_TAB_TITLE, useLayoutStore } from "../layout/layoutStore";

export function EmptyState() {
  const addTab = useLayoutStore((s) => s.addTab);
  return (
    <div className="empty-state">
      <p className="empty-state-text">No terminals open</p>
      <button type="button" className="empty-state-button" onClick={() => addTab(DEFAULT_TAB_TITLE)}>
        Open Terminal
      </button>
    </div>
  );
}
