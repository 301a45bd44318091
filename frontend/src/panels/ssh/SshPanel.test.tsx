import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useLayoutStore } from "../../layout/layoutStore";
import { installBackend, type Handler, type ScriptedBackend } from "../../testing/backend";
import { NATIVE_DROP_EVENT } from "../../platform/drops";
import { newHost, type SshHost } from "./model";
import { SshPanel } from "./SshPanel";

let backend: ScriptedBackend;
let hosts: SshHost[];

const saved = (name: string, extra: Partial<SshHost> = {}): SshHost => ({
  ...newHost(),
  id: hosts.length + 1,
  name,
  host: "127.0.0.1",
  port: 2222,
  user: "me",
  ...extra,
});
const profile = (name: string) => ({ name, command: "ssh.exe", args: ["-p", "2222", "me@127.0.0.1"] });

function start(extra: Record<string, Handler> = {}) {
  backend = installBackend({
    ssh_hosts_list: () => hosts,
    ssh_launch: () => profile("SSH: web"),
    ssh_reconnect_launch: () => profile("SSH: web · reconnect"),
    ...extra,
  });
  render(<SshPanel />);
}
const calls = (cmd: string) => backend.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const tabTitles = () => useLayoutStore.getState().tabs.map((t) => t.title);
const inCard = async (name: string, text: string) => within(await screen.findByRole("article", { name })).getByText(text);

beforeEach(() => {
  hosts = [];
  useLayoutStore.setState({ tabs: [], activeTabId: null });
});
afterEach(() => {
  cleanup();
  backend?.remove();
  vi.restoreAllMocks();
});

describe("connecting behind the host-key check", () => {
  // The server's key as successive probes see it, and what the store holds.
  function server(keys: string[], stored: string | null) {
    let probe = 0;
    return {
      ssh_probe_fingerprint: () => keys[Math.min(probe++, keys.length - 1)],
      ssh_verify_fingerprint: ({ fingerprint, accept }: Record<string, unknown>) => {
        const status = stored === null ? "first-connect" : stored === fingerprint ? "verified" : "changed";
        if (accept && status !== "verified") stored = fingerprint as string;
        return status;
      },
    };
  }

  it("opens the tab at once when the key is the accepted one", async () => {
    hosts = [saved("web")];
    start(server(["SHA256:a"], "SHA256:a"));
    fireEvent.click(await inCard("web", "Connect"));
    await waitFor(() => expect(tabTitles()).toEqual(["SSH: web"]));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(useLayoutStore.getState().tabs[0].rootPane).toMatchObject({ profileCommand: "ssh.exe" });
  });

  it.each([
    ["Connect", "first-connect", null, "Verify SSH host", "SSH: web"],
    ["Reconnect mode", "first-connect", null, "Verify SSH host", "SSH: web · reconnect"],
    ["Connect", "changed", "SHA256:old", "SSH host key changed", "SSH: web"],
  ])("%s with a %s key asks, and accepting stores the shown key and launches", async (button, _s, stored, title, tab) => {
    hosts = [saved("web")];
    start(server(["SHA256:a"], stored));
    fireEvent.click(await inCard("web", button));
    const dialog = await screen.findByRole("dialog");
    expect(within(dialog).getByText(title)).toBeTruthy();
    expect(within(dialog).getByText("SHA256:a")).toBeTruthy();
    expect(tabTitles()).toEqual([]);
    fireEvent.click(within(dialog).getByText("Accept fingerprint"));
    await waitFor(() => expect(tabTitles()).toEqual([tab]));
    expect(calls("ssh_probe_fingerprint")).toHaveLength(2);
    expect(calls("ssh_verify_fingerprint").map((a) => [a.fingerprint, a.accept])).toEqual([
      ["SHA256:a", false],
      ["SHA256:a", true],
    ]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("a key that changed after the dialog showed is not stored: the dialog asks about it", async () => {
    hosts = [saved("web")];
    start(server(["SHA256:shown", "SHA256:other"], null));
    fireEvent.click(await inCard("web", "Connect"));
    fireEvent.click(within(await screen.findByRole("dialog")).getByText("Accept fingerprint"));
    await screen.findByText("SHA256:other");
    expect(calls("ssh_verify_fingerprint").some((a) => a.accept)).toBe(false);
    expect(calls("ssh_launch")).toEqual([]);
    // Accepting the key now shown stores that one.
    fireEvent.click(within(screen.getByRole("dialog")).getByText("Accept fingerprint"));
    await waitFor(() => expect(tabTitles()).toEqual(["SSH: web"]));
    expect(calls("ssh_verify_fingerprint").filter((a) => a.accept).map((a) => a.fingerprint)).toEqual(["SHA256:other"]);
  });

  it("Reject stores nothing and opens no tab", async () => {
    hosts = [saved("web")];
    start(server(["SHA256:a"], null));
    fireEvent.click(await inCard("web", "Connect"));
    fireEvent.click(within(await screen.findByRole("dialog")).getByText("Reject"));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(calls("ssh_verify_fingerprint").some((a) => a.accept)).toBe(false);
    expect(tabTitles()).toEqual([]);
  });

  it("a failed probe shows the error block and no tab", async () => {
    hosts = [saved("web")];
    start({
      ssh_probe_fingerprint: () => {
        throw "could not retrieve the SSH host key";
      },
    });
    fireEvent.click(await inCard("web", "Connect"));
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toContain("SSH action failed");
    expect(alert.textContent).toContain("could not retrieve the SSH host key");
    fireEvent.click(within(alert).getByText("Dismiss"));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(tabTitles()).toEqual([]);
  });
});

describe("the host form", () => {
  const fill = (label: string, value: string) =>
    fireEvent.change(screen.getByLabelText(label, { selector: "input,select" }), { target: { value } });

  it.each([
    ["password", "Password", "s3cret", [{ id: 41, kind: "password", value: "s3cret" }]],
    ["key", "Passphrase", "pp", [{ id: 41, kind: "passphrase", value: "pp" }]],
    ["password", "Password", "", []],
  ])("a new %s host: the secret goes only to the credential store", async (method, label, secret, stored) => {
    start({
      ssh_host_add: ({ host }) => {
        hosts = [{ ...(host as SshHost), id: 41 }];
        return 41;
      },
      ssh_credential_set: () => null,
    });
    fireEvent.click(await screen.findByText("Add SSH host"));
    fill("Name", "web");
    fill("Host", "10.0.0.5");
    fill("User", "deploy");
    fill("Tags", "a, b,");
    fill("Authentication", method);
    if (method === "key") fill("Identity file", "~/.ssh/id_ed25519");
    fill(label, secret);
    expect(screen.getByText(/^Stored only in /).textContent).toMatch(/keyring|Credential Manager/);
    fireEvent.click(screen.getByText("Save host"));
    await inCard("web", "deploy@10.0.0.5:22");
    const [added] = calls("ssh_host_add").map((a) => a.host as SshHost);
    expect(added).toMatchObject({ id: null, name: "web", tags: ["a", "b"], proxyJump: null, note: null });
    expect(JSON.stringify(added)).not.toContain(secret || "no secret typed");
    expect(calls("ssh_credential_set")).toEqual(stored);
    expect(screen.queryByRole("form", { name: "SSH host" })).toBeNull();
  });

  it("a failed credential step keeps the form open and a retry updates the added host", async () => {
    let fail = true;
    start({
      ssh_host_add: ({ host }) => {
        hosts = [{ ...(host as SshHost), id: 7 }];
        return 7;
      },
      ssh_host_update: () => null,
      ssh_credential_set: () => {
        if (fail) throw "keyring locked";
        return null;
      },
    });
    fireEvent.click(await screen.findByText("Add SSH host"));
    fill("Name", "web");
    fill("Host", "h");
    fill("User", "u");
    fill("Authentication", "password");
    fill("Password", "pw");
    fireEvent.click(screen.getByText("Save host"));
    await screen.findByText("keyring locked");
    expect(screen.getByRole("form", { name: "SSH host" })).toBeTruthy();
    fail = false;
    fireEvent.click(screen.getByText("Save host"));
    await waitFor(() => expect(screen.queryByRole("form", { name: "SSH host" })).toBeNull());
    expect(calls("ssh_host_add")).toHaveLength(1);
    expect(calls("ssh_host_update").map((a) => (a.host as SshHost).id)).toEqual([7]);
    expect(calls("ssh_credential_set").at(-1)).toEqual({ id: 7, kind: "password", value: "pw" });
  });
});

describe("a refused save is told at the form", () => {
  const fill = (label: string, value: string) =>
    fireEvent.change(screen.getByLabelText(label, { selector: "input,select" }), { target: { value } });
  const form = () => screen.getByRole("form", { name: "SSH host" });

  it("under the field it concerns, until the form changes; Cancel clears it", async () => {
    start({
      ssh_host_add: ({ host }) => {
        const h = host as SshHost;
        if (h.name.includes(",")) throw "SSH host name must not contain , (ssh refuses it)";
        hosts = [{ ...h, id: 3 }];
        return 3;
      },
    });
    fireEvent.click(await screen.findByText("Add SSH host"));
    fill("Name", "a,b");
    fill("Host", "h");
    fill("User", "u");
    fireEvent.click(screen.getByText("Save host"));
    const alert = await within(form()).findByRole("alert");
    expect(alert.textContent).toBe("Name must not contain , (ssh refuses it)");
    expect(screen.getByLabelText("Name").getAttribute("aria-describedby")).toBe(alert.id);
    expect(screen.getByLabelText("Name").getAttribute("aria-invalid")).toBe("true");
    expect(screen.queryByText("SSH action failed")).toBeNull();

    fill("Note", "x");
    expect(within(form()).queryByRole("alert")).toBeNull();
    fireEvent.click(screen.getByText("Save host"));
    await within(form()).findByRole("alert");
    fireEvent.click(screen.getByText("Cancel"));
    fireEvent.click(await screen.findByText("Add SSH host"));
    expect(within(form()).queryByRole("alert")).toBeNull();

    fill("Name", "My server");
    fill("Host", "h");
    fill("User", "u");
    fireEvent.click(screen.getByText("Save host"));
    await screen.findByRole("article", { name: "My server" });
    expect(calls("ssh_host_add").at(-1)?.host).toMatchObject({ name: "My server" });
  });

  it("the form's own check names its field too", async () => {
    start();
    fireEvent.click(await screen.findByText("Add SSH host"));
    fill("Name", "n");
    fill("Host", "h");
    fill("User", "u");
    fill("Authentication", "key");
    fireEvent.submit(form());
    const alert = within(form()).getByRole("alert");
    expect(alert.textContent).toBe("Identity file is required for key authentication");
    expect(screen.getByLabelText("Identity file").getAttribute("aria-describedby")).toBe(alert.id);
    expect(calls("ssh_host_add")).toEqual([]);
  });
});

describe("card actions", () => {
  it("Check measures, and the reloaded card shows the latency", async () => {
    hosts = [saved("web")];
    start({
      ssh_check_latency: () => {
        hosts = [{ ...hosts[0], latencyMs: 3 }];
        return 3;
      },
    });
    fireEvent.click(await inCard("web", "Check"));
    await inCard("web", "Ungrouped · agent · reachable · 3ms");
  });

  it.each([
    ["local", { kind: "local", listenPort: 8080, targetHost: "localhost", targetPort: 3000 }],
    ["dynamic", { kind: "dynamic", listenPort: 8080, targetHost: null, targetPort: null }],
  ])("a %s forward opens the answered profile as a tab", async (kind, sent) => {
    hosts = [saved("web")];
    start({ ssh_forward_launch: () => profile(`SSH: web · ${kind} forward`) });
    fireEvent.click(await inCard("web", "Forward"));
    const form = await screen.findByRole("form", { name: "Port forward" });
    expect(within(form).getByText("Port forward · web")).toBeTruthy();
    fireEvent.change(within(form).getByLabelText("Kind"), { target: { value: kind } });
    fireEvent.click(within(form).getByText("Start forward"));
    await waitFor(() => expect(tabTitles()).toEqual([`SSH: web · ${kind} forward`]));
    expect(calls("ssh_forward_launch")).toEqual([{ id: 1, ...sent }]);
    expect(screen.queryByRole("form", { name: "Port forward" })).toBeNull();
  });

  it("a refused forward stays open with the reason", async () => {
    hosts = [saved("web")];
    start({
      ssh_forward_launch: () => {
        throw "target host is invalid";
      },
    });
    fireEvent.click(await inCard("web", "Forward"));
    fireEvent.click(await screen.findByText("Start forward"));
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toBe("Forward failedtarget host is invalid");
    expect(tabTitles()).toEqual([]);
  });
});

describe("bulk actions", () => {
  it("Duplicate copies without history; Move to group with an empty answer ungroups", async () => {
    hosts = [saved("db", { group: "data", lastConnected: 5, latencyMs: 9 })];
    start({ ssh_host_add: () => 2, ssh_host_update: () => null });
    fireEvent.click(await screen.findByLabelText("Select db"));
    expect(screen.getByText("1 selected")).toBeTruthy();
    fireEvent.click(screen.getByText("Duplicate"));
    await waitFor(() => expect(calls("ssh_host_add")).toHaveLength(1));
    expect(calls("ssh_host_add")[0].host).toMatchObject({ id: null, name: "db copy", lastConnected: null, latencyMs: null, group: "data" });
    vi.spyOn(window, "prompt").mockReturnValue("");
    fireEvent.click(screen.getByText("Move to group"));
    await waitFor(() => expect(calls("ssh_host_update")).toHaveLength(1));
    expect(calls("ssh_host_update")[0].host).toMatchObject({ name: "db", group: "" });
    expect(screen.getByText("1 selected")).toBeTruthy();
  });
});

describe("the SFTP browser", () => {
  function openBrowser(handlers: Record<string, Handler>) {
    hosts = [saved("files")];
    start(handlers);
    return inCard("files", "SFTP")
      .then((b) => fireEvent.click(b))
      .then(() => screen.findByRole("region", { name: "SFTP · files" }));
  }
  // The path bar's field; the transfer form has a "Remote path" of its own.
  const pathField = (region: HTMLElement) => within(region).getByLabelText("Remote path", { selector: "[aria-label]" });
  const entry = (dir: string, name: string, isDirectory = false) => ({
    name,
    path: `${dir}/${name}`,
    isDirectory,
    details: `${isDirectory ? "d" : "-"}rw-r--r-- 1 me me 0 Jan 1 00:00 ${dir}/${name}`,
  });

  it("an answer for a path typed over is dropped, and Rename stays in the listed folder", async () => {
    const pending = new Map<string, (v: unknown) => void>();
    const region = await openBrowser({
      sftp_list: ({ path }) => (path === "." ? [] : new Promise((r) => pending.set(path as string, r))),
      sftp_rename: () => null,
    });
    const field = pathField(region);
    fireEvent.change(field, { target: { value: "/sr" } });
    fireEvent.keyDown(field, { key: "Enter" });
    fireEvent.change(field, { target: { value: "/srv" } });
    await waitFor(() => expect(pending.size).toBe(2));
    await act(async () => pending.get("/srv")?.([entry("/srv", "app.log")]));
    await within(region).findByText("· app.log");
    await act(async () => pending.get("/sr")?.([entry("/sr", "wrong.txt")]));
    expect(within(region).queryByText("· wrong.txt")).toBeNull();
    vi.spyOn(window, "prompt").mockReturnValue("old.log");
    fireEvent.click(within(region).getByText("Rename"));
    await waitFor(() => expect(calls("sftp_rename")).toEqual([{ id: 1, from: "/srv/app.log", to: "/srv/old.log" }]));
  });

  it("a path typed letter by letter is listed once, after it stays unchanged", async () => {
    const region = await openBrowser({ sftp_list: () => [] });
    await waitFor(() => expect(calls("sftp_list")).toEqual([{ id: 1, path: "." }]));
    const field = pathField(region);
    for (const text of ["/", "/v", "/va", "/var", "/var/", "/var/log"]) fireEvent.change(field, { target: { value: text } });
    await waitFor(() => expect(calls("sftp_list")).toHaveLength(2));
    expect(calls("sftp_list")[1]).toEqual({ id: 1, path: "/var/log" });
    fireEvent.click(within(region).getByText("Up"));
    expect(calls("sftp_list").at(-1)).toEqual({ id: 1, path: "/var" });
    expect(field.getAttribute("title")).toBe("/var");
  });

  it.each([
    [null, []],
    ["", []],
    ["new.txt", [{ id: 1, from: "./a.txt", to: "./new.txt" }]],
  ])("Rename answered %j inside '.'", async (answer, sent) => {
    const region = await openBrowser({ sftp_list: () => [entry(".", "a.txt")], sftp_rename: () => null });
    vi.spyOn(window, "prompt").mockReturnValue(answer);
    fireEvent.click(await within(region).findByText("Rename"));
    await waitFor(() => expect(calls("sftp_rename")).toEqual(sent));
  });

  it("Delete asks first and a failure keeps the dialog open with the error", async () => {
    let fail = true;
    const region = await openBrowser({
      sftp_list: () => [entry(".", "logs", true)],
      sftp_delete: () => {
        if (fail) throw "Couldn't remove directory: Failure";
        return null;
      },
    });
    fireEvent.click(await within(region).findByText("Delete"));
    const dialog = await screen.findByRole("dialog");
    expect(within(dialog).getByText("./logs")).toBeTruthy();
    fireEvent.click(within(dialog).getByText("Delete remote item"));
    await within(dialog).findByText("Couldn't remove directory: Failure");
    fail = false;
    fireEvent.click(within(dialog).getByText("Delete remote item"));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(calls("sftp_delete").at(-1)).toEqual({ id: 1, path: "./logs", directory: true });
  });

  it("a dropped file fills both fields; Upload and Download send them as typed", async () => {
    const region = await openBrowser({ sftp_list: () => [], sftp_upload: () => null, sftp_download: () => null });
    fireEvent.change(pathField(region), { target: { value: "/srv/" } });
    // The window shell announces a desktop drop with its full paths and point.
    document.elementFromPoint = vi.fn(() => region);
    act(() => {
      window.dispatchEvent(new CustomEvent(NATIVE_DROP_EVENT, { detail: { x: 1, y: 1, paths: ["/home/me/notes.md"] } }));
    });
    const local = within(region).getByLabelText("Local path") as HTMLInputElement;
    const remote = within(region).getByLabelText("Remote path", { selector: ":not([aria-label])" }) as HTMLInputElement;
    expect([local.value, remote.value]).toEqual(["/home/me/notes.md", "/srv/notes.md"]);
    fireEvent.click(within(region).getByText("Upload"));
    await waitFor(() => expect(calls("sftp_upload")).toEqual([{ id: 1, local: "/home/me/notes.md", remote: "/srv/notes.md" }]));
    fireEvent.click(within(region).getAllByText("Download").at(-1)!);
    await waitFor(() => expect(calls("sftp_download")).toEqual([{ id: 1, local: "/home/me/notes.md", remote: "/srv/notes.md" }]));
  });
});
