// The SSH manager and SFTP browser in the real window against a real sshd on
// 127.0.0.1: a host added through the form, the host-key dialog, a live SSH
// tab, known hosts, remote files, and a server whose key changes.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { App, removeQuietly, waitFor } from "./lib/driver.mjs";
import { activateWindow, xdotool } from "./lib/devices.mjs";
import { shot } from "./lib/page.mjs";
import { Sshd } from "./lib/sshd.mjs";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
const HOST = "lab";

const find = async (app, xpath) => (await app.post("/element", { using: "xpath", value: xpath }))[ELEMENT];
const click = async (app, xpath) => app.post(`/element/${await find(app, xpath)}/click`);
async function fill(app, xpath, text) {
  const el = await find(app, xpath);
  await app.post(`/element/${el}/clear`);
  await app.post(`/element/${el}/value`, { text });
}
const exists = (app, xpath) =>
  app.execute("return !!document.evaluate(arguments[0], document, null, 9, null).singleNodeValue", [xpath]);
const textOf = (app, xpath) =>
  app.execute("return document.evaluate(arguments[0], document, null, 9, null).singleNodeValue?.textContent ?? null", [
    xpath,
  ]);
const waitXPath = (app, xpath, what) => waitFor(() => exists(app, xpath), { what });

const field = (form, label) => `//form[@aria-label="${form}"]//label[span[text()="${label}"]]//*[self::input or self::select]`;
const cardButton = (label) => `//article[@aria-label="${HOST}"]//button[text()="${label}"]`;
const dialog = `//*[@role="dialog"]`;
const dialogButton = (label) => `${dialog}//button[text()="${label}"]`;
const sftp = `//*[@role="region"][@aria-label="SFTP · ${HOST}"]`;
const entryRow = (name) => `${sftp}//li[span[text()="· ${name}" or text()="▸ ${name}"]]`;

const inspect = (app, body, args = []) => app.execute(`const i = window.__ulvaroInspect; const args = arguments; ${body}`, args);
const tabs = (app) => inspect(app, "const s = i.layout.getState(); return { tabs: s.tabs, activeTabId: s.activeTabId };");
const knownHosts = async (app) => (await app.ipc("ssh_known_hosts_list")).ok;
const appKnownHosts = (app) => join(app.home, "data", "Ulvaro", "known_hosts");

function fingerprintOf(pubKeyFile) {
  return execFileSync("ssh-keygen", ["-lf", pubKeyFile, "-E", "sha256"], { encoding: "utf8" }).split(/\s+/)[1];
}

// Real keys to the terminal widget: the window in front, the pane's widget focused.
async function typeInPane(app, paneId, line) {
  await app.execute(
    "document.querySelector(`.terminal-box[data-pane-id=\"${arguments[0]}\"] .xterm-helper-textarea`).focus()",
    [paneId],
  );
  await activateWindow(app);
  xdotool("type", "--delay", "15", line);
  xdotool("key", "Return");
}

// Connect on the card, wait for the host-key dialog, and return its text.
async function connectAndAsk(app, title, port) {
  await click(app, cardButton("Connect"));
  await waitXPath(app, `${dialog}//*[text()="${title}"]`, `the dialog "${title}"`);
  // The dialog names the host and port it is about.
  assert.equal(await textOf(app, `${dialog}//p[@class="ssh-fingerprint-host"]`), `${HOST} · 127.0.0.1:${port}`);
  return textOf(app, `${dialog}//pre[@data-testid="ssh-fingerprint"]`);
}

async function acceptAndWaitForTab(app, before) {
  await click(app, dialogButton("Accept fingerprint"));
  return waitFor(
    async () => {
      const { tabs: list, activeTabId } = await tabs(app);
      const tab = list.find((t) => t.id === activeTabId);
      return list.length > before && tab?.title === `SSH: ${HOST}` ? tab : null;
    },
    { what: "the SSH tab" },
  );
}

describe("SSH manager against a real sshd", () => {
  let sshd, app, work, remote, logins;

  before(async () => {
    sshd = await Sshd.start();
    work = mkdtempSync(join(tmpdir(), "ulvaro-e2e-ssh-"));
    remote = mkdtempSync("/tmp/s");
    mkdirSync(join(remote, "sub"));
    writeFileSync(join(remote, "a.txt"), "alpha\n");
    writeFileSync(join(remote, "gone.txt"), "bye\n");
    // Every SFTP login leaves a line in a file before the real client runs.
    logins = join(work, "sftp-logins");
    const counting = join(work, "counting-bin");
    mkdirSync(counting);
    writeFileSync(join(counting, "sftp"), `#!/bin/sh\necho login >> '${logins}'\nexec '${join(sshd.binDir, "sftp")}' "$@"\n`);
    chmodSync(join(counting, "sftp"), 0o755);
    app = await App.launch({ env: { PATH: `${counting}:${sshd.pathWithClients()}` } });
    await click(app, '//button[@aria-label="SSH hosts"]');
    await waitXPath(app, '//*[text()="No SSH hosts"]', "the empty SSH manager");
  });
  after(async () => {
    await app?.close();
    await sshd?.close();
    for (const dir of [work, remote]) if (dir) await removeQuietly(dir);
  });

  test("a host added through the form is listed", async () => {
    await click(app, '//button[text()="Add SSH host"]');
    await fill(app, field("SSH host", "Name"), HOST);
    await fill(app, field("SSH host", "Host"), "127.0.0.1");
    await fill(app, field("SSH host", "User"), sshd.user);
    await fill(app, field("SSH host", "Port"), String(sshd.port));
    await fill(app, field("SSH host", "Tags"), "test, loopback");
    shot("ssh-0-form");
    await click(app, '//button[text()="Save host"]');
    await waitXPath(app, `//article[@aria-label="${HOST}"]//*[text()="${sshd.user}@127.0.0.1:${sshd.port}"]`, "the host card");
    assert.equal(await textOf(app, `//article[@aria-label="${HOST}"]//*[@class="ssh-card-tags"]`), "#test #loopback");
    shot("ssh-1-card");
  });

  test("Import adds the hosts of ~/.ssh/config and Export hands the configuration to the clipboard", async () => {
    mkdirSync(join(app.home, ".ssh"), { recursive: true });
    writeFileSync(join(app.home, ".ssh", "config"), "Host imported\n    HostName 10.9.8.7\n    User ops\n    Port 2200\n");
    await click(app, '//button[text()="Import"]');
    await waitXPath(app, '//article[@aria-label="imported"]//*[text()="ops@10.9.8.7:2200"]', "the imported host");
    assert.equal(await textOf(app, '//article[@aria-label="imported"]//*[@class="ssh-card-tags"]'), "#ssh-config");
    // What reaches the clipboard is recorded on its way there.
    await app.execute(`
      const write = navigator.clipboard.write.bind(navigator.clipboard);
      navigator.clipboard.write = async (items) => {
        const done = write(items);
        window.__copied = await (await items[0].getType("text/plain")).text();
        return done;
      };`);
    await click(app, '//button[text()="Export"]');
    const copied = await waitFor(() => app.execute("return window.__copied ?? null"), { what: "the exported text" });
    assert.match(copied, /^# Exported by Ulvaro\n\n/);
    assert.match(copied, new RegExp(`\nHost ${HOST}\n    HostName 127\\.0\\.0\\.1\n    User ${sshd.user}\n    Port ${sshd.port}\n`));
    assert.equal(await textOf(app, '//*[@role="alert"]'), null);
  });

  test("Delete on a host asks first, naming it, and removes it only when confirmed", async () => {
    const del = '//article[@aria-label="imported"]//button[text()="Delete"]';
    await click(app, del);
    await waitXPath(app, `${dialog}//*[text()="Delete SSH host imported?"]`, "the delete question");
    assert.equal(await textOf(app, `${dialog}//pre`), "imported · ops@10.9.8.7:2200");
    assert.equal(await app.execute("return document.evaluate(arguments[0], document, null, 9, null).singleNodeValue.className", [dialogButton("Delete host")]), "button-danger");
    await click(app, dialogButton("Cancel"));
    await waitFor(async () => !(await exists(app, dialog)), { what: "Cancel to close the question" });
    assert.ok(await exists(app, '//article[@aria-label="imported"]'), "Cancel keeps the host");
    await click(app, del);
    await click(app, dialogButton("Delete host"));
    await waitFor(async () => !(await exists(app, '//article[@aria-label="imported"]')) && !(await exists(app, dialog)), {
      what: "the host to go",
    });
  });

  test("connecting asks about the first key, and accepting opens a live SSH tab", async () => {
    const before = (await tabs(app)).tabs.length;
    const shown = await connectAndAsk(app, "Verify SSH host", sshd.port);
    assert.equal(shown, fingerprintOf(sshd.hostKeyPub));
    shot("ssh-2-first-connect");
    const tab = await acceptAndWaitForTab(app, before);
    assert.deepEqual(await knownHosts(app), [{ host: "127.0.0.1", port: sshd.port, fingerprint: shown }]);
    // ssh checks the host against the key accepted here; the test client's
    // own known_hosts is not read, and its batch mode would fail on a question.
    const [type, blob] = readFileSync(sshd.hostKeyPub, "utf8").split(/\s+/);
    assert.ok(readFileSync(appKnownHosts(app), "utf8").includes(`\n[127.0.0.1]:${sshd.port} ${type} ${blob}\n`));
    const pane = tab.activePaneId;
    await waitFor(async () => (await inspect(app, "return Object.values(i.sessions.getState().sessions).some((s) => s.paneId === args[0])", [pane])), {
      what: "the SSH tab's session",
    });
    const text = () => inspect(app, "return i.paneText(args[0]) ?? ''", [pane]);
    await waitFor(async () => /[#$]\s*$/.test((await text()).trimEnd()), { timeout: 60000, what: "the remote prompt" });
    // The remote shell names the connection it runs in.
    await typeInPane(app, pane, 'echo "remote [$SSH_CONNECTION]"');
    const marker = new RegExp(`^remote \\[127\\.0\\.0\\.1 \\d+ 127\\.0\\.0\\.1 ${sshd.port}\\]$`, "m");
    await waitFor(async () => marker.test(await text()), { what: "the remote echo" });
    shot("ssh-3-tab");
    assert.ok(await exists(app, cardButton("Connect")), "the panel stays open");
  });

  test("the SFTP browser lists, renames, deletes, uploads and downloads", async () => {
    await click(app, cardButton("SFTP"));
    await waitXPath(app, sftp, "the SFTP browser");
    const loginCount = () => (existsSync(logins) ? readFileSync(logins, "utf8").split("\n").length - 1 : 0);
    await waitFor(() => loginCount() === 1, { what: "the listing of . on opening" });
    // Typed with real keys: the path is listed once it stops changing, not once per key.
    const pathField = `${sftp}//input[@aria-label="Remote path"]`;
    await app.execute("document.evaluate(arguments[0], document, null, 9, null).singleNodeValue.focus()", [pathField]);
    await activateWindow(app);
    xdotool("key", "ctrl+a");
    xdotool("type", "--delay", "20", remote);
    await waitXPath(app, entryRow("a.txt"), "the remote listing");
    // One login for the typed path; a second only if the machine stalled between two keys.
    assert.ok(loginCount() - 1 <= 2, `${loginCount() - 1} logins for a path of ${remote.length} characters`);
    assert.equal(await app.execute("return document.evaluate(arguments[0], document, null, 9, null).singleNodeValue.title", [pathField]), remote);
    assert.ok(await exists(app, entryRow("sub")));
    assert.match(await textOf(app, `${entryRow("sub")}/span`), /^▸ sub$/);
    shot("ssh-4-sftp");

    await click(app, `${entryRow("a.txt")}/button[text()="Rename"]`);
    await waitFor(() => app.get("/alert/text").then((t) => t === "Rename to"), { what: "the rename prompt" });
    await app.post("/alert/text", { text: "b.txt" });
    await app.post("/alert/accept");
    await waitXPath(app, entryRow("b.txt"), "the renamed entry");
    assert.equal(readFileSync(join(remote, "b.txt"), "utf8"), "alpha\n");
    assert.ok(!existsSync(join(remote, "a.txt")));

    await click(app, `${entryRow("gone.txt")}/button[text()="Delete"]`);
    await waitXPath(app, `${dialog}//pre[text()="${remote}/gone.txt"]`, "the delete confirmation");
    shot("ssh-5-delete");
    await click(app, dialogButton("Delete remote item"));
    await waitFor(async () => !(await exists(app, entryRow("gone.txt"))) && !(await exists(app, dialog)), {
      what: "the entry to go",
    });
    assert.ok(!existsSync(join(remote, "gone.txt")));

    const local = join(work, "local.txt");
    writeFileSync(local, "from the desk\n");
    await fill(app, field("Transfer", "Local path"), local);
    await fill(app, field("Transfer", "Remote path"), `${remote}/up.txt`);
    await click(app, `//form[@aria-label="Transfer"]//button[text()="Upload"]`);
    await waitXPath(app, entryRow("up.txt"), "the uploaded entry");
    assert.equal(readFileSync(join(remote, "up.txt"), "utf8"), "from the desk\n");
    await fill(app, field("Transfer", "Remote path"), `${remote}/b.txt`);
    await click(app, `//form[@aria-label="Transfer"]//button[text()="Upload"]`);
    const refusal = `${sftp}//*[@role="alert"][strong[text()="SFTP request failed"]]`;
    await waitXPath(app, refusal, "the refused upload");
    assert.equal(await textOf(app, refusal), `SFTP request failedremote file "${remote}/b.txt" already exists`);
    assert.equal(readFileSync(join(remote, "b.txt"), "utf8"), "alpha\n");

    // The row's Download names the remote file; the form's starts the transfer.
    await click(app, `${entryRow("b.txt")}/button[text()="Download"]`);
    await fill(app, field("Transfer", "Local path"), join(work, "down.txt"));
    await click(app, `//form[@aria-label="Transfer"]//button[text()="Download"]`);
    await waitFor(() => existsSync(join(work, "down.txt")), { what: "the downloaded file" });
    assert.equal(readFileSync(join(work, "down.txt"), "utf8"), "alpha\n");

    await click(app, `${sftp}//button[@aria-label="Close SFTP"]`);
    await waitFor(async () => !(await exists(app, sftp)), { what: "the browser to close" });
  });

  test("Known hosts lists the accepted key and Forget removes it", async () => {
    await click(app, '//button[text()="Known hosts"]');
    const row = `//section[@aria-label="Known hosts"]//div[span[text()="127.0.0.1:${sshd.port}"]]`;
    await waitXPath(app, row, "the known-host row");
    assert.equal(await textOf(app, `${row}/code`), fingerprintOf(sshd.hostKeyPub));
    await click(app, `${row}/button[text()="Forget"]`);
    await waitXPath(app, '//section[@aria-label="Known hosts"]//*[text()="No accepted fingerprints."]', "the emptied list");
    assert.deepEqual(await knownHosts(app), []);
    assert.doesNotMatch(readFileSync(appKnownHosts(app), "utf8"), /127\.0\.0\.1/);
    await click(app, '//section[@aria-label="Known hosts"]//button[text()="Close"]');
  });

  test("a changed key is named as such, and a key that changes again is asked about, not stored", async () => {
    const first = fingerprintOf(sshd.hostKeyPub);
    let count = (await tabs(app)).tabs.length;
    assert.equal(await connectAndAsk(app, "Verify SSH host", sshd.port), first);
    await acceptAndWaitForTab(app, count);

    await sshd.rotateHostKey();
    const second = fingerprintOf(sshd.hostKeyPub);
    assert.notEqual(second, first);
    const id = (await app.ipc("ssh_hosts_list")).ok.find((h) => h.name === HOST).id;
    assert.match((await app.ipc("sftp_list", { id, path: "." })).err, /Host key verification failed/);
    assert.equal(await connectAndAsk(app, "SSH host key changed", sshd.port), second);
    assert.equal(await textOf(app, `${dialog}//pre[@data-testid="ssh-previous-fingerprint"]`), first);
    // Rejecting is the safe answer: the primary button, and the one with the focus.
    const look = await app.execute(`const d = document.querySelector('[role="dialog"]');
      const b = (t) => [...d.querySelectorAll("button")].find((x) => x.textContent === t);
      return [b("Reject").className, b("Accept fingerprint").className, document.activeElement?.textContent];`);
    assert.deepEqual(look, ["button-primary", "button-secondary", "Reject"]);
    shot("ssh-6-changed");
    // Enter, as a hurried user presses it, rejects: nothing stored, no tab.
    count = (await tabs(app)).tabs.length;
    await activateWindow(app);
    xdotool("key", "Return");
    await waitFor(async () => !(await exists(app, dialog)), { what: "Enter to reject the changed key" });
    assert.deepEqual((await knownHosts(app)).map((k) => k.fingerprint), [first]);
    assert.equal((await tabs(app)).tabs.length, count);
    assert.equal(await connectAndAsk(app, "SSH host key changed", sshd.port), second);

    // The server changes its key again while the dialog shows the second one.
    await sshd.rotateHostKey();
    const third = fingerprintOf(sshd.hostKeyPub);
    count = (await tabs(app)).tabs.length;
    await click(app, dialogButton("Accept fingerprint"));
    await waitXPath(app, `${dialog}//pre[text()="${third}"]`, "the dialog showing the newest key");
    assert.ok(await exists(app, `${dialog}//*[text()="SSH host key changed"]`));
    assert.deepEqual(
      (await knownHosts(app)).map((k) => k.fingerprint),
      [first],
    );
    assert.equal((await tabs(app)).tabs.length, count);

    await acceptAndWaitForTab(app, count);
    assert.deepEqual(
      (await knownHosts(app)).map((k) => k.fingerprint),
      [third],
    );
  });

  test("the form shows a refused name at its field, typed with real keys, and takes a name with a blank", async () => {
    const form = `//form[@aria-label="SSH host"]`;
    const nameError = `${form}//div[@class="ssh-field"][label[span[text()="Name"]]]/small[@role="alert"]`;
    await click(app, '//button[text()="Add"]');
    await waitXPath(app, form, "the host form");
    await app.execute("document.evaluate(arguments[0], document, null, 9, null).singleNodeValue.focus()", [
      field("SSH host", "Name"),
    ]);
    await activateWindow(app);
    xdotool("type", "--delay", "20", "a,b");
    xdotool("key", "Tab");
    xdotool("type", "--delay", "20", "127.0.0.1");
    xdotool("key", "Tab");
    xdotool("type", "--delay", "20", "me");
    xdotool("key", "Return");
    await waitXPath(app, nameError, "the refusal under Name");
    assert.equal(await textOf(app, nameError), "Name must not contain , (ssh refuses it)");
    assert.equal(await exists(app, '//*[text()="SSH action failed"]'), false);
    shot("ssh-7-refused-name");

    // Shift+Tab twice back to Name; typing over it drops the refusal.
    xdotool("key", "shift+Tab", "shift+Tab", "End", "shift+Home");
    xdotool("type", "--delay", "20", "My server");
    await waitFor(async () => !(await exists(app, nameError)), { what: "the refusal gone once Name changed" });
    xdotool("key", "Return");
    await waitXPath(app, '//article[@aria-label="My server"]//*[text()="me@127.0.0.1:22"]', "the card of My server");
    assert.equal(await exists(app, form), false);
    const exported = (await app.ipc("ssh_export_config")).ok;
    assert.match(exported, /\nHost "My server"\n    HostName 127\.0\.0\.1\n    User me\n/);
  });
});
