import { useEffect, useState } from "react";
import { invoke } from "../../shell";
import { type ListeningPort, usePortsStore } from "../../stores/ports";
import { ConfirmDialog } from "../ConfirmDialog";
import { ErrorBlock } from "../ErrorBlock";
import { PanelEmpty } from "../parts";

export function PortsPanel() {
  const ports = usePortsStore((s) => s.ports);
  const error = usePortsStore((s) => s.error);
  const refresh = usePortsStore((s) => s.refresh);
  const [stopping, setStopping] = useState<ListeningPort | null>(null);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  const stop = async (entry: ListeningPort) => {
    try {
      await invoke("port_kill", { pid: entry.pid });
    } catch {
      return; // the dialog stays open
    }
    setStopping(null);
    await refresh();
  };

  return (
    <div className="panel">
      <div className="panel-toolbar">
        <button type="button" className="button-secondary" onClick={() => void refresh()}>
          Refresh listening ports
        </button>
      </div>
      {error !== null && <ErrorBlock heading="Port scan failed" text={error} />}
      {ports.map((p) => (
        <div key={`${p.address}:${p.port}:${p.pid}`} className="panel-card" data-port={p.port}>
          <div className="panel-card-title">
            {p.port}
            {p.commonDevServer ? " · dev server" : ""}
          </div>
          <div className="panel-meta">
            {p.address} · {p.process}
          </div>
          <div className="panel-meta">PID {p.pid}</div>
          <div className="panel-actions">
            <button type="button" onClick={() => void invoke("port_open", { port: p.port }).catch(() => {})}>
              Open in browser
            </button>
            <button type="button" onClick={() => setStopping(p)}>
              Stop process
            </button>
          </div>
        </div>
      ))}
      {ports.length === 0 && error === null && (
        <PanelEmpty title="No listening ports" text="Start a local server, then refresh to see its port and owning process." />
      )}
      <ConfirmDialog
        open={stopping !== null}
        title="Stop process?"
        description="This terminates the owning process and its child processes. Unsaved work in that process can be lost."
        preview={stopping && `${stopping.process} · PID ${stopping.pid} · port ${stopping.port}`}
        confirmLabel="Stop process"
        onCancel={() => setStopping(null)}
        onConfirm={() => stopping && void stop(stopping)}
      />
    </div>
  );
}
