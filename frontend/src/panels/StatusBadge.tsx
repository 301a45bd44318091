import type { AiCliStatus } from "../stores/aiContext";
import "./StatusBadge.css";

export const STATUS_LABELS: Readonly<Record<AiCliStatus, string>> = {
  connected: "Connected",
  disconnected: "Disconnected",
  starting: "Starting",
  waiting: "Waiting",
  "needs-permission": "Needs permission",
  error: "Error",
  unsupported: "Unsupported",
  "not-detected": "Not detected",
};

/** "●" and the label of a tool's or server's status; the colour follows `data-status`. */
export function StatusBadge({ status }: { status: string }) {
  const label = STATUS_LABELS[status as AiCliStatus] ?? status;
  return (
    <span className="status-badge" data-status={status}>
      <span aria-hidden="true">●</span> {label}
    </span>
  );
}
