import { useState, type FormEvent } from "react";
import { errorText } from "../../stores/ids";
import { sshApi, type ForwardKind } from "./api";
import { ErrorBlock } from "../ErrorBlock";
import { validPort, type LaunchProfile, type SshHost } from "./model";

type Props = { host: SshHost & { id: number }; onStarted: (profile: LaunchProfile) => void; onCancel: () => void };

const KINDS: readonly [ForwardKind, string][] = [
  ["local", "Local"],
  ["remote", "Remote"],
  ["dynamic", "Dynamic SOCKS"],
];

const portValue = (n: number) => (Number.isNaN(n) ? "" : n);
const readPort = (text: string) => (text === "" ? NaN : Number(text));

export function ForwardForm({ host, onStarted, onCancel }: Props) {
  const [kind, setKind] = useState<ForwardKind>("local");
  const [listenPort, setListenPort] = useState(8080);
  const [targetHost, setTargetHost] = useState("localhost");
  const [targetPort, setTargetPort] = useState(3000);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const dynamic = kind === "dynamic";
  const ready = validPort(listenPort) && (dynamic || validPort(targetPort));

  const start = async (e: FormEvent) => {
    e.preventDefault();
    if (!ready || busy) return;
    setBusy(true);
    try {
      const profile = await sshApi.forwardLaunch(
        host.id,
        kind,
        listenPort,
        dynamic ? null : targetHost,
        dynamic ? null : targetPort,
      );
      onStarted(profile);
    } catch (err) {
      setError(errorText(err));
    } finally {
      setBusy(false);
    }
  };

  return (
    <form className="ssh-form" aria-label="Port forward" onSubmit={start}>
      <h3 className="ssh-form-title">{`Port forward · ${host.name}`}</h3>
      <label className="dialog-field">
        <span>Kind</span>
        <select className="field-input" value={kind} onChange={(e) => setKind(e.target.value as ForwardKind)}>
          {KINDS.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>
      </label>
      <label className="dialog-field">
        <span>Listen port</span>
        <input
          className="field-input"
          type="number"
          min={1}
          max={65535}
          value={portValue(listenPort)}
          onChange={(e) => setListenPort(readPort(e.target.value))}
        />
      </label>
      {!dynamic && (
        <>
          <label className="dialog-field">
            <span>Target host</span>
            <input className="field-input" value={targetHost} onChange={(e) => setTargetHost(e.target.value)} />
          </label>
          <label className="dialog-field">
            <span>Target port</span>
            <input
              className="field-input"
              type="number"
              min={1}
              max={65535}
              value={portValue(targetPort)}
              onChange={(e) => setTargetPort(readPort(e.target.value))}
            />
          </label>
        </>
      )}
      {error && <ErrorBlock heading="Forward failed" text={error} />}
      <div className="dialog-actions">
        <button type="button" className="button-secondary" onClick={onCancel}>
          Cancel
        </button>
        <button type="submit" className="button-primary" disabled={!ready || busy}>
          Start forward
        </button>
      </div>
    </form>
  );
}
