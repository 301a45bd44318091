import { summaryLine, type SshHost } from "./model";

export type HostAction = "connect" | "reconnect" | "check" | "sftp" | "forward" | "edit" | "delete";

const BUTTONS: readonly [HostAction, string][] = [
  ["connect", "Connect"],
  ["reconnect", "Reconnect mode"],
  ["check", "Check"],
  ["sftp", "SFTP"],
  ["forward", "Forward"],
  ["edit", "Edit"],
  ["delete", "Delete"],
];

type Props = {
  host: SshHost;
  selected: boolean;
  onSelect: (on: boolean) => void;
  onAction: (action: HostAction) => void;
};

export function HostCard({ host, selected, onSelect, onAction }: Props) {
  return (
    <article className="ssh-card" data-host-id={host.id ?? undefined} aria-label={host.name}>
      <div className="ssh-card-head">
        <input
          type="checkbox"
          aria-label={`Select ${host.name}`}
          checked={selected}
          onChange={(e) => onSelect(e.target.checked)}
        />
        <span className="ssh-card-name">{`${host.favourite ? "★ " : ""}${host.name}`}</span>
      </div>
      <div className="ssh-card-address">{`${host.user}@${host.host}:${host.port}`}</div>
      <div className="ssh-card-meta">{summaryLine(host)}</div>
      {host.lastConnected !== null && (
        <div className="ssh-card-meta">{`Last connected ${new Date(host.lastConnected * 1000).toLocaleString()}`}</div>
      )}
      {host.tags.length > 0 && <div className="ssh-card-tags">{host.tags.map((t) => `#${t}`).join(" ")}</div>}
      <div className="ssh-card-actions">
        {BUTTONS.map(([action, label]) => (
          <button key={action} type="button" className="button-secondary" onClick={() => onAction(action)}>
            {label}
          </button>
        ))}
      </div>
    </article>
  );
}
