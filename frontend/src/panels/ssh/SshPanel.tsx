import { useCallback, useEffect, useMemo, useState } from "react";
import { useLayoutStore } from "../../layout/layoutStore";
import { copyText } from "../../platform/clipboard";
import { WORDS_FOR_PLATFORM } from "../../platform/words";
import { errorText } from "../../stores/ids";
import { sshApi } from "./api";
import { connectHost, type HostKeyQuestion } from "./connect";
import { ConfirmDialog } from "../ConfirmDialog";
import { ErrorBlock } from "../ErrorBlock";
import { SearchField } from "../parts";
import { FingerprintDialog } from "./FingerprintDialog";
import { formErrorOf, type FormError } from "./formErrors";
import { ForwardForm } from "./ForwardForm";
import { HostCard, type HostAction } from "./HostCard";
import { HostForm } from "./HostForm";
import { KnownHostsCard } from "./KnownHostsCard";
import { HOST_VIEWS, newHost, visibleHosts, type HostView, type KnownHost, type LaunchProfile, type SshHost } from "./model";
import { SftpBrowser } from "./SftpBrowser";
import "./ssh.css";

type SavedHost = SshHost & { id: number };
const isSaved = (h: SshHost | null): h is SavedHost => h !== null && h.id !== null;

function openProfile(profile: LaunchProfile) {
  useLayoutStore.getState().addProfileTab(profile.name, profile.command, profile.args);
}

export function SshPanel() {
  const [hosts, setHosts] = useState<SshHost[]>([]);
  const [editing, setEditing] = useState<SshHost | null>(null);
  const [search, setSearch] = useState("");
  const [view, setView] = useState<HostView>("list");
  const [selected, setSelected] = useState<ReadonlySet<number>>(new Set());
  const [secret, setSecret] = useState("");
  const [question, setQuestion] = useState<HostKeyQuestion | null>(null);
  const [connecting, setConnecting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // A refused save is told at the form, on the field it concerns.
  const [formError, setFormError] = useState<FormError | null>(null);
  const [sftpHost, setSftpHost] = useState<SavedHost | null>(null);
  const [forwardHost, setForwardHost] = useState<SavedHost | null>(null);
  const [knownHosts, setKnownHosts] = useState<KnownHost[] | null>(null);
  const [deleting, setDeleting] = useState<SshHost | null>(null);
  const [deleteError, setDeleteError] = useState<string | null>(null);

  const reload = useCallback(async () => {
    try {
      const list = await sshApi.list();
      setHosts(list);
      // Hosts deleted meanwhile leave the selection.
      setSelected((prev) => new Set(list.flatMap((h) => (h.id !== null && prev.has(h.id) ? [h.id] : []))));
    } catch (e) {
      setError(errorText(e));
    }
  }, []);

  useEffect(() => {
    void reload();
  }, [reload]);

  const shown = useMemo(() => visibleHosts(hosts, search, view), [hosts, search, view]);
  const selectedHosts = hosts.filter((h) => h.id !== null && selected.has(h.id));

  // Every failure becomes the error text: no action fails unseen.
  const attempt = async (fn: () => Promise<unknown>) => {
    try {
      await fn();
    } catch (e) {
      setError(errorText(e));
    }
  };

  const connect = async (host: SshHost, reconnect: boolean, accepted?: string) => {
    if (host.id === null) return;
    setError(null);
    setConnecting(true);
    try {
      const outcome = await connectHost(host, reconnect, accepted);
      if (outcome.kind === "ask") setQuestion(outcome.question);
      if (outcome.kind === "launched") {
        openProfile(outcome.profile);
        setQuestion(null);
        await reload();
      }
    } catch (e) {
      setQuestion(null);
      setError(errorText(e));
    } finally {
      setConnecting(false);
    }
  };

  const showKnownHosts = () =>
    attempt(async () => {
      setKnownHosts(await sshApi.knownHosts());
    });

  const onAction = (host: SshHost, action: HostAction) => {
    switch (action) {
      case "connect":
        return void connect(host, false);
      case "reconnect":
        return void connect(host, true);
      case "check":
        if (host.id === null) return;
        return void attempt(async () => {
          await sshApi.checkLatency(host.id as number);
          await reload();
        });
      case "sftp":
        return isSaved(host) && setSftpHost(host);
      case "forward":
        return isSaved(host) && setForwardHost(host);
      case "edit":
        setSecret("");
        setFormError(null);
        return setEditing({ ...host });
      case "delete":
        if (host.id === null) return;
        setDeleteError(null);
        return setDeleting(host);
    }
  };

  const confirmDelete = async (host: SshHost) => {
    if (host.id === null) return;
    try {
      await sshApi.remove(host.id);
    } catch (e) {
      setDeleteError(errorText(e)); // the dialog stays open and says why
      return;
    }
    setDeleting(null);
    await reload();
  };

  const save = async () => {
    if (!editing) return;
    const host = editing;
    try {
      let id = host.id;
      if (id === null) {
        id = await sshApi.add(host);
        // Saved from here on: a retry after a failed credential step updates it.
        setEditing({ ...host, id });
      } else {
        await sshApi.update(host);
      }
      if (secret !== "") await sshApi.setCredential(id, host.authMethod === "password" ? "password" : "passphrase", secret);
      setSecret("");
      setEditing(null);
      await reload();
    } catch (e) {
      setFormError(formErrorOf(errorText(e)));
    }
  };

  const importConfig = () =>
    attempt(async () => {
      await sshApi.importConfig();
      await reload();
    });

  const moveToGroup = async () => {
    const group = window.prompt("Move selected hosts to group");
    if (group === null) return;
    await attempt(async () => {
      for (const h of selectedHosts) await sshApi.update({ ...h, group });
    });
    await reload();
  };
  const duplicate = async () => {
    await attempt(async () => {
      for (const h of selectedHosts)
        await sshApi.add({ ...h, id: null, name: `${h.name} copy`, lastConnected: null, latencyMs: null });
    });
    await reload();
  };
  const deleteSelected = async () => {
    await attempt(async () => {
      for (const h of selectedHosts) await sshApi.remove(h.id as number);
    });
    setSelected(new Set());
    await reload();
  };

  const toggleSelected = (id: number | null, on: boolean) => {
    if (id === null) return;
    setSelected((prev) => {
      const next = new Set(prev);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });
  };

  const startNew = () => {
    setSecret("");
    setFormError(null);
    setEditing(newHost());
  };

  return (
    <div className="ssh-panel">
      {forwardHost && (
        <ForwardForm
          key={forwardHost.id}
          host={forwardHost}
          onCancel={() => setForwardHost(null)}
          onStarted={(profile) => {
            openProfile(profile);
            setForwardHost(null);
            void reload();
          }}
        />
      )}
      {editing && (
        <HostForm
          key={editing.id ?? "new"}
          host={editing}
          secret={secret}
          error={formError}
          onChange={(next) => {
            setFormError(null);
            setEditing(next);
          }}
          onSecretChange={(next) => {
            setFormError(null);
            setSecret(next);
          }}
          onCancel={() => {
            setSecret("");
            setFormError(null);
            setEditing(null);
          }}
          onSave={() => void save()}
        />
      )}
      <div className="ssh-toolbar">
        <SearchField placeholder="Search SSH hosts" value={search} onChange={setSearch} />
        <div className="ssh-toolbar-buttons">
          <button type="button" className="button-secondary" onClick={startNew}>
            Add
          </button>
          <button type="button" className="button-secondary" onClick={() => void importConfig()}>
            Import
          </button>
          <button
            type="button"
            className="button-secondary"
            onClick={() => void attempt(() => copyText(sshApi.exportConfig()))}
          >
            Export
          </button>
          <button type="button" className="button-secondary" onClick={() => void showKnownHosts()}>
            Known hosts
          </button>
        </div>
        <div className="ssh-views" role="group" aria-label="SSH host view">
          {HOST_VIEWS.map((v) => (
            <button
              key={v}
              type="button"
              className="ssh-view-button"
              aria-pressed={view === v}
              onClick={() => setView(v)}
            >
              {v}
            </button>
          ))}
        </div>
      </div>
      {error !== null && (
        <ErrorBlock heading="SSH action failed" text={error}>
          <button type="button" className="button-secondary" onClick={() => setError(null)}>
            Dismiss
          </button>
        </ErrorBlock>
      )}
      {knownHosts && (
        <KnownHostsCard
          hosts={knownHosts}
          onClose={() => setKnownHosts(null)}
          onForget={(k) =>
            void attempt(async () => {
              await sshApi.forgetKnownHost(k.host, k.port);
              setKnownHosts(await sshApi.knownHosts());
            })
          }
        />
      )}
      {selected.size > 0 && (
        <div className="ssh-bulk" role="toolbar" aria-label="Selected hosts">
          <span>{`${selected.size} selected`}</span>
          <button type="button" className="button-secondary" onClick={() => void moveToGroup()}>
            Move to group
          </button>
          <button type="button" className="button-secondary" onClick={() => void duplicate()}>
            Duplicate
          </button>
          <button type="button" className="button-secondary" onClick={() => void deleteSelected()}>
            Delete selected
          </button>
        </div>
      )}
      {hosts.length === 0 && !editing ? (
        <div className="ssh-empty">
          <strong>No SSH hosts</strong>
          <p>{`Add your first host or import entries from ~/.ssh/config. Passwords and passphrases stay in ${WORDS_FOR_PLATFORM.credentialStore}.`}</p>
          <div className="dialog-actions">
            <button type="button" className="button-primary" onClick={startNew}>
              Add SSH host
            </button>
            <button type="button" className="button-secondary" onClick={() => void importConfig()}>
              Import config
            </button>
          </div>
        </div>
      ) : (
        <div className={view === "grid" ? "ssh-grid" : "ssh-list"}>
          {shown.map((h) => (
            <HostCard
              key={h.id ?? h.name}
              host={h}
              selected={h.id !== null && selected.has(h.id)}
              onSelect={(on) => toggleSelected(h.id, on)}
              onAction={(a) => onAction(h, a)}
            />
          ))}
        </div>
      )}
      <FingerprintDialog
        question={question}
        busy={connecting}
        onReject={() => setQuestion(null)}
        onAccept={(q) => void connect(q.host, q.reconnect, q.fingerprint)}
      />
      <ConfirmDialog
        open={deleting !== null}
        title={`Delete SSH host ${deleting?.name ?? ""}?`}
        description="This removes the saved host from the list. Its accepted fingerprint and stored secret are not touched."
        preview={deleting && `${deleting.name} · ${deleting.user}@${deleting.host}:${deleting.port}`}
        confirmLabel="Delete host"
        onCancel={() => setDeleting(null)}
        onConfirm={() => deleting && void confirmDelete(deleting)}
      >
        {deleteError !== null && <ErrorBlock heading="Delete failed" text={deleteError} />}
      </ConfirmDialog>
      {sftpHost && <SftpBrowser key={sftpHost.id} host={sftpHost} onClose={() => setSftpHost(null)} />}
    </div>
  );
}
