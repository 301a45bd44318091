import { useLayoutStore } from "../layout/layoutStore";
import { usePortsStore } from "../stores/ports";

export function StatusBar() {
  const title = useLayoutStore((s) => s.tabs.find((t) => t.id === s.activeTabId)?.title);
  const ports = usePortsStore((s) => s.ports.length);
  return (
    <footer className="status-bar">
      <span className="status-left">{title ?? "No active terminal"}</span>
      <span className="status-right">{ports} ports · Ulvaro v0.1</span>
    </footer>
  );
}
