// Host and remote-path rules of the SSH manager and its SFTP browser, kept
// apart from the views so they can be checked as tables.

export type AuthMethod = "agent" | "key" | "password";

export type SshHost = {
  id: number | null;
  name: string;
  host: string;
  port: number;
  user: string;
  group: string;
  tags: string[];
  authMethod: AuthMethod;
  identityFile: string | null;
  proxyJump: string | null;
  lastConnected: number | null;
  latencyMs: number | null;
  color: string | null;
  icon: string | null;
  note: string | null;
  favourite: boolean;
};

export type KnownHost = { host: string; port: number; fingerprint: string };
export type HostKeyStatus = "first-connect" | "verified" | "changed";
export type SftpEntry = { name: string; path: string; isDirectory: boolean; details: string };
export type LaunchProfile = { name: string; command: string; args: string[] };

export const HOST_VIEWS = ["list", "grid", "grouped", "recent", "favourites"] as const;
export type HostView = (typeof HOST_VIEWS)[number];

export function newHost(): SshHost {
  return {
    id: null,
    name: "",
    host: "",
    port: 22,
    user: "",
    group: "",
    tags: [],
    authMethod: "agent",
    identityFile: null,
    proxyJump: null,
    lastConnected: null,
    latencyMs: null,
    color: null,
    icon: null,
    note: null,
    favourite: false,
  };
}

function matches(host: SshHost, search: string): boolean {
  const text = `${host.name} ${host.host} ${host.user} ${host.group} ${host.tags.join(" ")}`;
  return text.toLowerCase().includes(search.toLowerCase());
}

/** The hosts a view shows, in its order. */
export function visibleHosts(hosts: readonly SshHost[], search: string, view: HostView): SshHost[] {
  let shown = hosts.filter((h) => matches(h, search));
  if (view === "favourites") shown = shown.filter((h) => h.favourite);
  if (view === "recent") shown = shown.filter((h) => h.lastConnected !== null);
  const byName = (a: SshHost, b: SshHost) => a.name.localeCompare(b.name);
  if (view === "recent") return shown.sort((a, b) => (b.lastConnected ?? 0) - (a.lastConnected ?? 0));
  if (view === "grouped") return shown.sort((a, b) => a.group.localeCompare(b.group));
  return shown.sort(byName);
}

export function latencyText(host: SshHost): string {
  return host.latencyMs === null ? "status unknown" : `reachable · ${host.latencyMs}ms`;
}

export function summaryLine(host: SshHost): string {
  return `${host.group || "Ungrouped"} · ${host.authMethod} · ${latencyText(host)}`;
}

/** The tag field's text split at commas, trimmed, empty parts dropped. */
export function parseTags(text: string): string[] {
  return text
    .split(",")
    .map((t) => t.trim())
    .filter((t) => t !== "");
}

export function validPort(n: number): boolean {
  return Number.isInteger(n) && n >= 1 && n <= 65535;
}

/** "Up": the part before the last "/", "/" when that is empty, "." without any "/". */
export function parentPath(path: string): string {
  const at = path.lastIndexOf("/");
  if (at < 0) return ".";
  return at === 0 ? "/" : path.slice(0, at);
}

/** A name inside a remote directory, without doubling the directory's trailing "/". */
export function childPath(dir: string, name: string): string {
  return `${dir.replace(/\/+$/, "")}/${name}`;
}

/** The last part of a local path (either separator), for a dropped file. */
export function baseName(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] || path;
}
