import { useChromeFilled } from "../stores/chrome";
import { usePanelStore } from "../stores/panel";
import { PANEL_VIEWS } from "../panels/registry";
import { PANEL_TITLES } from "./activities";

export function ContextSidebar() {
  const activePanel = usePanelStore((s) => s.activePanel);
  const sidebarOpen = usePanelStore((s) => s.sidebarOpen);
  const closeSidebar = usePanelStore((s) => s.closeSidebar);
  const filled = useChromeFilled();
  const title = PANEL_TITLES[activePanel];
  if (!sidebarOpen || !title) return null;
  const View = PANEL_VIEWS[activePanel];
  return (
    <aside className="context-sidebar" aria-label={title}>
      {filled && (
        <>
          <div className="context-sidebar-header">
            <h2 className="context-sidebar-title">{title}</h2>
            <button type="button" className="toolbar-button" aria-label="Close sidebar" title="Close sidebar" onClick={closeSidebar}>
              ×
            </button>
          </div>
          {/* Keyed by panel so switching discards the previous panel's view state. */}
          <div key={activePanel} className="context-sidebar-body" data-panel={activePanel}>
            {View && <View />}
          </div>
        </>
      )}
    </aside>
  );
}
