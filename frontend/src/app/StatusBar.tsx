import { useLayoutStore } from "../layout/layoutStore";
import { useChromeFilled } from "../stores/chrome";
import { usePortsStore } from "../stores/ports";

export function StatusBar() {
  const title = useLayoutStore((s) => s.tabs.find((t) => t.id === s.activeTabId)?.title);
  const ports = usePortsStore((s) => s.ports.length);
  const filled = useChromeFilled();
  return (
    <footer className="status-bar">
      {filled && (
        <>
          <span className="status-left">{title ?? "No active terminal"}</span>
          <span className="status-right">{ports} ports · Ulvaro v0.1</span>
        </>
      )}
    </footer>
  );
}
