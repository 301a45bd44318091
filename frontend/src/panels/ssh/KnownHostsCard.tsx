import type { KnownHost } from "./model";

type Props = { hosts: KnownHost[]; onForget: (host: KnownHost) => void; onClose: () => void };

export function KnownHostsCard({ hosts, onForget, onClose }: Props) {
  return (
    <section className="ssh-known" aria-label="Known hosts">
      <h3 className="ssh-form-title">Known hosts</h3>
      {hosts.length === 0 && <p className="ssh-note">No accepted fingerprints.</p>}
      {hosts.map((k) => (
        <div key={`${k.host}:${k.port}`} className="ssh-known-row">
          <span>{`${k.host}:${k.port}`}</span>
          <code>{k.fingerprint}</code>
          <button type="button" className="button-secondary" onClick={() => onForget(k)}>
            Forget
          </button>
        </div>
      ))}
      <div className="dialog-actions">
        <button type="button" className="button-secondary" onClick={onClose}>
          Close
        </button>
      </div>
    </section>
  );
}
