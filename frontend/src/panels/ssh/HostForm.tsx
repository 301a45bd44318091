import { useState, type FormEvent } from "react";
import { WORDS_FOR_PLATFORM } from "../../platform/words";
import { formProblem, parseTags, type AuthMethod, type SshHost } from "./model";

type Props = {
  host: SshHost;
  secret: string;
  onChange: (host: SshHost) => void;
  onSecretChange: (secret: string) => void;
  onCancel: () => void;
  onSave: () => void;
};

const AUTH_CHOICES: readonly [AuthMethod, string][] = [
  ["agent", "SSH agent"],
  ["key", "Key file"],
  ["password", "Password"],
];

const orNull = (text: string) => (text === "" ? null : text);

export function HostForm({ host, secret, onChange, onSecretChange, onCancel, onSave }: Props) {
  // The tag text stays as typed (a trailing comma included); the record gets the parsed list.
  const [tagText, setTagText] = useState(host.tags.join(", "));
  const [problem, setProblem] = useState<string | null>(null);
  const set = <K extends keyof SshHost>(key: K, value: SshHost[K]) => onChange({ ...host, [key]: value });
  const submit = (e: FormEvent) => {
    e.preventDefault();
    const p = formProblem(host);
    setProblem(p);
    if (!p) onSave();
  };
  const secretLabel = host.authMethod === "password" ? "Password" : "Passphrase";
  return (
    <form className="ssh-form" aria-label="SSH host" onSubmit={submit}>
      <label className="dialog-field">
        <span>Name</span>
        <input className="field-input" required value={host.name} onChange={(e) => set("name", e.target.value)} />
      </label>
      <label className="dialog-field">
        <span>Host</span>
        <input className="field-input" required value={host.host} onChange={(e) => set("host", e.target.value)} />
      </label>
      <label className="dialog-field">
        <span>User</span>
        <input className="field-input" required value={host.user} onChange={(e) => set("user", e.target.value)} />
      </label>
      <label className="dialog-field">
        <span>Port</span>
        <input
          className="field-input"
          type="number"
          required
          min={1}
          max={65535}
          value={Number.isNaN(host.port) ? "" : host.port}
          onChange={(e) => set("port", e.target.value === "" ? NaN : Number(e.target.value))}
        />
      </label>
      <label className="dialog-field">
        <span>Group</span>
        <input className="field-input" value={host.group} onChange={(e) => set("group", e.target.value)} />
      </label>
      <label className="dialog-field">
        <span>Tags</span>
        <input
          className="field-input"
          value={tagText}
          onChange={(e) => {
            setTagText(e.target.value);
            set("tags", parseTags(e.target.value));
          }}
        />
      </label>
      <label className="dialog-field">
        <span>Authentication</span>
        <select
          className="field-input"
          value={host.authMethod}
          onChange={(e) => {
            const method = e.target.value as AuthMethod;
            // A secret typed for another method must not be stored under this one.
            if (method !== host.authMethod) onSecretChange("");
            set("authMethod", method);
          }}
        >
          {AUTH_CHOICES.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>
      </label>
      {host.authMethod === "key" && (
        <label className="dialog-field">
          <span>Identity file</span>
          <input
            className="field-input"
            required
            value={host.identityFile ?? ""}
            onChange={(e) => set("identityFile", orNull(e.target.value))}
          />
        </label>
      )}
      {host.authMethod !== "agent" && (
        <div className="dialog-field">
          <label className="dialog-field">
            <span>{secretLabel}</span>
            <input
              className="field-input"
              type="password"
              autoComplete="new-password"
              aria-describedby="ssh-secret-note"
              value={secret}
              onChange={(e) => onSecretChange(e.target.value)}
            />
          </label>
          <small id="ssh-secret-note" className="ssh-note">{`Stored only in ${WORDS_FOR_PLATFORM.credentialStore}.`}</small>
        </div>
      )}
      <label className="dialog-field">
        <span>Proxy jump</span>
        <input
          className="field-input"
          value={host.proxyJump ?? ""}
          onChange={(e) => set("proxyJump", orNull(e.target.value))}
        />
      </label>
      <label className="dialog-field">
        <span>Note</span>
        <input className="field-input" value={host.note ?? ""} onChange={(e) => set("note", orNull(e.target.value))} />
      </label>
      <label className="ssh-check">
        <input type="checkbox" checked={host.favourite} onChange={(e) => set("favourite", e.target.checked)} />
        <span>Favourite</span>
      </label>
      {problem && <p className="ssh-form-problem">{problem}</p>}
      <div className="dialog-actions">
        <button type="button" className="button-secondary" onClick={onCancel}>
          Cancel
        </button>
        <button type="submit" className="button-primary">
          Save host
        </button>
      </div>
    </form>
  );
}
