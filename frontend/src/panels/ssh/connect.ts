// Connecting to a saved host behind a host-key check: the server's current
// fingerprint is compared with the accepted one, and the user is asked about
// any key that is new or changed before a session starts.
import { sshApi } from "./api";
import type { HostKeyStatus, LaunchProfile, SshHost } from "./model";

export type HostKeyQuestion = {
  host: SshHost;
  fingerprint: string;
  status: HostKeyStatus;
  reconnect: boolean;
  /** For a changed key, the fingerprint accepted before (null when it cannot be read). */
  previous?: string | null;
};

export type ConnectOutcome =
  | { kind: "ignored" }
  | { kind: "ask"; question: HostKeyQuestion }
  | { kind: "launched"; profile: LaunchProfile };

/**
 * Probes the host and launches it when its key is the accepted one. With
 * `accepted` (the fingerprint the user saw and accepted) that key is stored
 * first, but only if the server still presents it: a different key is never
 * stored unseen, it becomes a new question instead.
 */
export async function connectHost(host: SshHost, reconnect: boolean, accepted?: string): Promise<ConnectOutcome> {
  if (host.id === null) return { kind: "ignored" };
  const fingerprint = await sshApi.probe(host.host, host.port);
  if (accepted !== undefined && fingerprint === accepted) {
    await sshApi.verify(host.host, host.port, fingerprint, true);
  } else {
    const status = await sshApi.verify(host.host, host.port, fingerprint, false);
    if (status !== "verified") {
      const previous = status === "changed" ? await acceptedFingerprint(host) : undefined;
      return { kind: "ask", question: { host, fingerprint, status, reconnect, previous } };
    }
  }
  const profile = reconnect ? await sshApi.reconnectLaunch(host.id) : await sshApi.launch(host.id);
  return { kind: "launched", profile };
}

async function acceptedFingerprint(host: SshHost): Promise<string | null> {
  try {
    const known = await sshApi.knownHosts();
    return known.find((k) => k.host === host.host && k.port === host.port)?.fingerprint ?? null;
  } catch {
    return null;
  }
}
