const LABELS: Readonly<Record<string, string>> = {
  connected: "Connected",
  disconnected: "Disconnected",
  starting: "Starting",
  waiting: "Waiting",
  "needs-permission": "Needs permission",
  error: "Error",
  unsupported: "Unsupported",
  "not-detected": "Not detected",
};

export function statusLabel(status: string): string {
  return LABELS[status] ?? status;
}

export function StatusBadge({ status }: { status: string }) {
  return (
    <span className="status-badge" data-status={status}>
      ● {statusLabel(status)}
    </span>
  );
}
