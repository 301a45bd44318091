import { useState, type FormEvent, type ReactNode } from "react";
import { WORDS_FOR_PLATFORM } from "../../platform/words";
import { FORM_LABELS, formProblem, type FormError, type FormField } from "./formErrors";
import { parseTags, type AuthMethod, type SshHost } from "./model";

type Props = {
  host: SshHost;
  secret: string;
  /** The back end's refusal of the last save, until the form changes. */
  error: FormError | null;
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
const errorId = (field: FormField) => `ssh-form-error-${field}`;

/** A labelled control with the problem that concerns it, if any, right below it. */
function Field({ field, error, children }: { field: FormField; error: FormError | null; children: ReactNode }) {
  return (
    <div className="ssh-field">
      <label className="dialog-field">
        <span>{FORM_LABELS[field]}</span>
        {children}
      </label>
      {error?.field === field && (
        <small id={errorId(field)} className="ssh-form-problem" role="alert">
          {error.text}
        </small>
      )}
    </div>
  );
}

export function HostForm({ host, secret, error, onChange, onSecretChange, onCancel, onSave }: Props) {
  // The tag text stays as typed (a trailing comma included); the record gets the parsed list.
  const [tagText, setTagText] = useState(host.tags.join(", "));
  const [problem, setProblem] = useState<FormError | null>(null);
  // A problem stays until the form changes; the panel drops the back end's then too.
  const change = (next: SshHost) => {
    setProblem(null);
    onChange(next);
  };
  const set = <K extends keyof SshHost>(key: K, value: SshHost[K]) => change({ ...host, [key]: value });
  const shown = problem ?? error;
  // A problem of a field not shown for this method is told at the foot of the form.
  const atFoot =
    shown !== null && (shown.field === null || (shown.field === "identityFile" && host.authMethod !== "key"));
  const invalid = (field: FormField) =>
    shown?.field === field ? { "aria-invalid": true, "aria-describedby": errorId(field) } : {};
  const submit = (e: FormEvent) => {
    e.preventDefault();
    const p = formProblem(host);
    setProblem(p);
    if (!p) onSave();
  };
  const secretLabel = host.authMethod === "password" ? "Password" : "Passphrase";
  const text = (field: "name" | "host" | "user" | "group", required = false) => (
    <Field field={field} error={shown}>
      <input
        className="field-input"
        required={required}
        value={host[field]}
        onChange={(e) => set(field, e.target.value)}
        {...invalid(field)}
      />
    </Field>
  );
  const optionalText = (field: "identityFile" | "proxyJump" | "note", required = false) => (
    <Field field={field} error={shown}>
      <input
        className="field-input"
        required={required}
        value={host[field] ?? ""}
        onChange={(e) => set(field, orNull(e.target.value))}
        {...invalid(field)}
      />
    </Field>
  );
  return (
    <form className="ssh-form" aria-label="SSH host" onSubmit={submit}>
      {text("name", true)}
      {text("host", true)}
      {text("user", true)}
      <Field field="port" error={shown}>
        <input
          className="field-input"
          type="number"
          required
          min={1}
          max={65535}
          value={Number.isNaN(host.port) ? "" : host.port}
          onChange={(e) => set("port", e.target.value === "" ? NaN : Number(e.target.value))}
          {...invalid("port")}
        />
      </Field>
      {text("group")}
      <Field field="tags" error={shown}>
        <input
          className="field-input"
          value={tagText}
          onChange={(e) => {
            setTagText(e.target.value);
            set("tags", parseTags(e.target.value));
          }}
          {...invalid("tags")}
        />
      </Field>
      <Field field="authMethod" error={shown}>
        <select
          className="field-input"
          value={host.authMethod}
          onChange={(e) => {
            const method = e.target.value as AuthMethod;
            // A secret typed for another method must not be stored under this one.
            if (method !== host.authMethod) onSecretChange("");
            set("authMethod", method);
          }}
          {...invalid("authMethod")}
        >
          {AUTH_CHOICES.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>
      </Field>
      {host.authMethod === "key" && optionalText("identityFile", true)}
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
              onChange={(e) => {
                setProblem(null);
                onSecretChange(e.target.value);
              }}
            />
          </label>
          <small id="ssh-secret-note" className="ssh-note">{`Stored only in ${WORDS_FOR_PLATFORM.credentialStore}.`}</small>
        </div>
      )}
      {optionalText("proxyJump")}
      {optionalText("note")}
      <label className="ssh-check">
        <input type="checkbox" checked={host.favourite} onChange={(e) => set("favourite", e.target.checked)} />
        <span>Favourite</span>
      </label>
      {shown && atFoot && (
        <p className="ssh-form-problem" role="alert">
          {shown.text}
        </p>
      )}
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
