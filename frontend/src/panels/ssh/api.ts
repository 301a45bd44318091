// The back end's SSH and SFTP commands, typed as the panel uses them.
import { invoke } from "../../shell";
import type { HostKeyStatus, KnownHost, LaunchProfile, SftpEntry, SshHost } from "./model";

export type ForwardKind = "local" | "remote" | "dynamic";

export const sshApi = {
  list: () => invoke<SshHost[]>("ssh_hosts_list"),
  add: (host: SshHost) => invoke<number>("ssh_host_add", { host }),
  update: (host: SshHost) => invoke<null>("ssh_host_update", { host }),
  remove: (id: number) => invoke<null>("ssh_host_delete", { id }),
  setCredential: (id: number, kind: "password" | "passphrase", value: string) =>
    invoke<null>("ssh_credential_set", { id, kind, value }),
  importConfig: () => invoke<number>("ssh_import_config"),
  exportConfig: () => invoke<string>("ssh_export_config"),
  knownHosts: () => invoke<KnownHost[]>("ssh_known_hosts_list"),
  forgetKnownHost: (host: string, port: number) => invoke<null>("ssh_known_host_delete", { host, port }),
  probe: (host: string, port: number) => invoke<string>("ssh_probe_fingerprint", { host, port }),
  verify: (host: string, port: number, fingerprint: string, accept: boolean) =>
    invoke<HostKeyStatus>("ssh_verify_fingerprint", { host, port, fingerprint, accept }),
  checkLatency: (id: number) => invoke<number>("ssh_check_latency", { id }),
  launch: (id: number) => invoke<LaunchProfile>("ssh_launch", { id }),
  reconnectLaunch: (id: number) => invoke<LaunchProfile>("ssh_reconnect_launch", { id }),
  forwardLaunch: (
    id: number,
    kind: ForwardKind,
    listenPort: number,
    targetHost: string | null,
    targetPort: number | null,
  ) => invoke<LaunchProfile>("ssh_forward_launch", { id, kind, listenPort, targetHost, targetPort }),
};

export const sftpApi = {
  list: (id: number, path: string) => invoke<SftpEntry[]>("sftp_list", { id, path }),
  rename: (id: number, from: string, to: string) => invoke<null>("sftp_rename", { id, from, to }),
  remove: (id: number, path: string, directory: boolean) => invoke<null>("sftp_delete", { id, path, directory }),
  upload: (id: number, local: string, remote: string) => invoke<null>("sftp_upload", { id, local, remote }),
  download: (id: number, local: string, remote: string) => invoke<null>("sftp_download", { id, local, remote }),
};
