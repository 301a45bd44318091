import { useLayoutStore } from "../layout/layoutStore";

export function EmptyState() {
  const addTab = useLayoutStore((s) => s.addTab);
  return (
    <div className="empty-state">
      <p className="empty-state-text">No terminals open</p>
      <button type="button" className="empty-state-button" onClick={() => addTab()}>
        Open Terminal
      </button>
    </div>
  );
}
