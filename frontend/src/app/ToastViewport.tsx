import { useLayoutStore } from "../layout/layoutStore";
import { tabOfPane } from "../layout/model";
import { useNoticesStore, type Notice } from "../stores/notices";

function openNotice(notice: Notice) {
  const layout = useLayoutStore.getState();
  const tab = tabOfPane(layout.tabs, notice.paneId);
  if (tab) {
    layout.setActiveTab(tab.id);
    layout.setActivePaneInTab(tab.id, notice.paneId);
  }
  useNoticesStore.getState().dismiss(notice.id);
}

export function ToastViewport() {
  const items = useNoticesStore((s) => s.items);
  const dismiss = useNoticesStore((s) => s.dismiss);
  return (
    <aside className="toast-viewport" aria-label="Terminal notifications" aria-live="polite">
      {items.map((n) => (
        <div key={n.id} className="toast" data-error={n.exitCode !== undefined && n.exitCode !== 0}>
          <button type="button" className="toast-main" onClick={() => openNotice(n)}>
            <strong className="toast-title">{n.title}</strong>
            <span className="toast-message">{n.message}</span>
          </button>
          <button type="button" className="toolbar-button" aria-label="Dismiss notification" title="Dismiss notification" onClick={() => dismiss(n.id)}>
            ×
          </button>
        </div>
      ))}
    </aside>
  );
}
