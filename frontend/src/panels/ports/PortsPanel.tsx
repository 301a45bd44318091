import { useEffect, useState } from "react";
import { invoke } from "../../shell";
import { flash } from "../../stores/flash";
import { errorText } from "../../stores/ids";
import { type ListeningPort, usePortsStore } from "../../stores/ports";
import { ConfirmDialog } from "../ConfirmDialog";
import { ErrorBlock } from "../ErrorBlock";
import { PanelEmpty } from "../parts";
import { useReveal } from "../reveal";

/** Why a listener whose owner the system does not tell (PID 0) has no "Stop process". */
export const UNKNOWN_OWNER_NOTE =
  "Owner not visible (PID 0): the socket belongs to another user or the system, so it cannot be stopped from here.";

export function PortsPanel() {
  const ports = usePortsStore((s) => s.ports);
  const error = usePortsStore((s) => s.error);
  const refresh = usePortsStore((s) => s.refresh);
  const [stopping, setStopping] = useState<ListeningPort | null>(null);
  const [stopError, setStopError] = useState<string | null>(null);
  const [openError, setOpenError] = useState<{ text: string; serial: number } | null>(null);
  const openErrorRef = useReveal<HTMLDivElement>(openError?.serial ?? null);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  const stop = async (entry: ListeningPort) => {
    setStopError(null);
    try {
      await invoke("port_kill", { pid: entry.pid });
    } catch (e) {
      setStopError(errorText(e)); // the dialog stays open and says why
      return;
    }
    setStopping(null);
    await refresh();
  };
  const askStop = (entry: ListeningPort | null) => {
    setStopError(null);
    setStopping(entry);
  };
  const openInBrowser = async (port: number) => {
    setOpenError(null);
    try {
      await invoke("port_open", { port });
      flash(`Opening http://localhost:${port} in the browser`);
    } catch (e) {
      setOpenError((prev) => ({ text: errorText(e), serial: (prev?.serial ?? 0) + 1 }));
    }
  };

  return (
    <div className="panel">
      <div className="panel-toolbar">
        <button type="button" className="button-secondary" onClick={() => void refresh()}>
          Refresh listening ports
        </button>
      </div>
      {error !== null && <ErrorBlock heading="Port scan failed" text={error} />}
      {openError !== null && <ErrorBlock ref={openErrorRef} heading="Open in browser failed" text={openError.text} />}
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
            <button type="button" onClick={() => void openInBrowser(p.port)}>
              Open in browser
            </button>
            {p.pid === 0 ? (
              <span className="panel-note">{UNKNOWN_OWNER_NOTE}</span>
            ) : (
              <button type="button" onClick={() => askStop(p)}>
                Stop process
              </button>
            )}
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
        onCancel={() => askStop(null)}
        onConfirm={() => stopping && void stop(stopping)}
      >
        {stopError !== null && <ErrorBlock heading="Stop process failed" text={stopError} />}
      </ConfirmDialog>
    </div>
  );
}
