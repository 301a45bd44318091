import { useCallback, useEffect, useRef, useState, type FormEvent } from "react";
import { subscribeFileDrops } from "../../platform/drops";
import { errorText } from "../../stores/ids";
import { sftpApi } from "./api";
import { ConfirmDialog } from "../ConfirmDialog";
import { ErrorBlock } from "../ErrorBlock";
import { baseName, childPath, parentPath, type SftpEntry, type SshHost } from "./model";

type Props = { host: SshHost; onClose: () => void };

/** How long a typed path must stay unchanged before it is listed: each listing is one SSH login. */
export const SFTP_PATH_DELAY_MS = 300;

// Entries together with the directory they were listed from, so an action on
// an entry never mixes it with a directory typed since.
type Listing = { dir: string; entries: SftpEntry[] };

export function SftpBrowser({ host, onClose }: Props) {
  const id = host.id;
  const [path, setPath] = useState(".");
  const [listing, setListing] = useState<Listing>({ dir: ".", entries: [] });
  const [local, setLocal] = useState("");
  const [remote, setRemote] = useState("");
  const [pendingDelete, setPendingDelete] = useState<SftpEntry | null>(null);
  const [error, setError] = useState<string | null>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  // Only the newest listing may land: an answer for an earlier path must not
  // replace the current one's.
  const latest = useRef(0);
  const typing = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const fieldRef = useRef<HTMLInputElement>(null);
  const pathRef = useRef(path);
  pathRef.current = path;

  const list = useCallback(
    async (dir: string) => {
      if (id === null) return;
      const ticket = ++latest.current;
      try {
        const entries = await sftpApi.list(id, dir);
        if (ticket !== latest.current) return;
        setListing({ dir, entries });
        setError(null);
      } catch (e) {
        if (ticket === latest.current) setError(errorText(e));
      }
    },
    [id],
  );

  const listNow = useCallback(
    (dir: string) => {
      clearTimeout(typing.current);
      void list(dir);
    },
    [list],
  );
  // Up, a double press and the like: the new directory is listed at once.
  const go = (dir: string) => {
    setPath(dir);
    listNow(dir);
  };
  // Typing: listed once the path has stayed the same for a moment.
  const type = (text: string) => {
    setPath(text);
    clearTimeout(typing.current);
    typing.current = setTimeout(() => void list(text), SFTP_PATH_DELAY_MS);
  };

  useEffect(() => {
    listNow(".");
    return () => clearTimeout(typing.current);
  }, [listNow]);

  // A long path shows its end, the part that names where one is, unless being edited.
  useEffect(() => {
    const field = fieldRef.current;
    if (field && document.activeElement !== field) field.scrollLeft = field.scrollWidth;
  }, [path]);

  // Runs one operation, then lists the current directory again.
  const run = async (op: () => Promise<unknown>): Promise<boolean> => {
    try {
      await op();
    } catch (e) {
      setError(errorText(e));
      return false;
    }
    await list(pathRef.current);
    return true;
  };

  useEffect(() => {
    const el = rootRef.current;
    if (!el) return;
    return subscribeFileDrops(el, (paths) => {
      const first = paths[0];
      setLocal(first);
      setRemote(childPath(pathRef.current, baseName(first)));
    });
  }, []);

  if (id === null) return null;

  const rename = (entry: SftpEntry) => {
    const answer = window.prompt("Rename to", entry.name);
    if (!answer) return;
    void run(() => sftpApi.rename(id, entry.path, childPath(listing.dir, answer)));
  };
  const confirmDelete = async () => {
    const entry = pendingDelete;
    if (!entry) return;
    try {
      await sftpApi.remove(id, entry.path, entry.isDirectory);
    } catch (e) {
      setError(errorText(e));
      return;
    }
    setPendingDelete(null);
    await list(pathRef.current);
  };
  const upload = (e: FormEvent) => {
    e.preventDefault();
    void run(() => sftpApi.upload(id, local, remote));
  };

  return (
    <div ref={rootRef} className="sftp-browser" role="region" aria-label={`SFTP · ${host.name}`}>
      <header className="sftp-header">
        <div>
          <h3 className="ssh-form-title">{`SFTP · ${host.name}`}</h3>
          <p className="ssh-note">Key/agent authentication · strict host checking</p>
        </div>
        <button type="button" className="toolbar-button" aria-label="Close SFTP" onClick={onClose}>
          ×
        </button>
      </header>
      <div className="sftp-pathbar">
        <button type="button" className="button-secondary" onClick={() => go(parentPath(path))}>
          Up
        </button>
        <input
          ref={fieldRef}
          className="field-input"
          aria-label="Remote path"
          title={path}
          value={path}
          spellCheck={false}
          onChange={(e) => type(e.target.value)}
          onKeyDown={(e) => e.key === "Enter" && listNow(path)}
          onBlur={(e) => (e.currentTarget.scrollLeft = e.currentTarget.scrollWidth)}
        />
        <button type="button" className="button-secondary" onClick={() => listNow(path)}>
          Refresh
        </button>
      </div>
      {error !== null && <ErrorBlock heading="SFTP request failed" text={error} />}
      <ul className="sftp-entries" aria-label="Remote entries">
        {listing.entries.map((entry) => (
          <li
            key={entry.path}
            className="sftp-entry"
            data-path={entry.path}
            data-details={entry.details}
            draggable
            onDragStart={(e) => e.dataTransfer.setData("text/plain", entry.path)}
          >
            <span
              className="sftp-entry-name"
              title={entry.name}
              onDoubleClick={() => entry.isDirectory && go(entry.path)}
            >
              {`${entry.isDirectory ? "▸" : "·"} ${entry.name}`}
            </span>
            <button type="button" className="button-secondary" onClick={() => rename(entry)}>
              Rename
            </button>
            <button type="button" className="button-secondary" onClick={() => setRemote(entry.path)}>
              Download
            </button>
            <button type="button" className="button-secondary" onClick={() => setPendingDelete(entry)}>
              Delete
            </button>
          </li>
        ))}
      </ul>
      <form className="sftp-transfer" aria-label="Transfer" onSubmit={upload}>
        <p className="ssh-note">Drop a local file anywhere in this panel to prepare an upload.</p>
        <label className="dialog-field">
          <span>Local path</span>
          <input className="field-input" value={local} spellCheck={false} onChange={(e) => setLocal(e.target.value)} />
        </label>
        <label className="dialog-field">
          <span>Remote path</span>
          <input
            className="field-input"
            value={remote}
            spellCheck={false}
            onChange={(e) => setRemote(e.target.value)}
          />
        </label>
        <div className="dialog-actions">
          <button type="submit" className="button-primary">
            Upload
          </button>
          <button
            type="button"
            className="button-secondary"
            onClick={() => void run(() => sftpApi.download(id, local, remote))}
          >
            Download
          </button>
        </div>
      </form>
      <ConfirmDialog
        open={pendingDelete !== null}
        title="Delete remote item?"
        description="This permanently removes the exact remote path below."
        preview={pendingDelete?.path}
        confirmLabel="Delete remote item"
        onCancel={() => setPendingDelete(null)}
        onConfirm={() => void confirmDelete()}
      >
        {error !== null && <ErrorBlock heading="SFTP request failed" text={error} />}
      </ConfirmDialog>
    </div>
  );
}
