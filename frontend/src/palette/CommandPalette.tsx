import * as Dialog from "@radix-ui/react-dialog";
import { useEffect, useState } from "react";
import { useLayoutStore } from "../layout/layoutStore";
import { useWorkspacesStore } from "../layout/workspaces";
import { useSnippetsStore } from "../stores/snippets";
import { PALETTE_EVENT } from "../shortcuts/globalShortcuts";
import { filterEntries, NO_MATCH_TEXT, paletteEntries } from "./entries";
import "./palette.css";

export function CommandPalette() {
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState("");
  const [workspaceName, setWorkspaceName] = useState("");
  const focusMode = useLayoutStore((s) => s.focusMode);
  const workspaces = useWorkspacesStore((s) => s.workspaces);
  const snippets = useSnippetsStore((s) => s.snippets);

  useEffect(() => {
    const flip = () => setOpen((o) => !o);
    window.addEventListener(PALETTE_EVENT, flip);
    return () => window.removeEventListener(PALETTE_EVENT, flip);
  }, []);

  const shown = open ? filterEntries(paletteEntries(focusMode, workspaces, snippets), search) : [];

  const saveWorkspace = (e: React.FormEvent) => {
    e.preventDefault();
    const name = workspaceName.trim();
    if (!name) return;
    const { tabs, activeTabId } = useLayoutStore.getState();
    useWorkspacesStore.getState().save(name, tabs, activeTabId);
    setWorkspaceName("");
  };

  return (
    <Dialog.Root open={open} onOpenChange={setOpen}>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog-overlay" />
        <Dialog.Content className="command-palette palette-box">
          <Dialog.Title className="sr-only">Command palette</Dialog.Title>
          <Dialog.Description className="sr-only">Search terminal commands and workspaces</Dialog.Description>
          <div className="palette-search">
            <span aria-hidden="true">⌕</span>
            <input
              autoFocus
              placeholder="Search commands and workspaces"
              aria-label="Search commands"
              value={search}
              onChange={(e) => setSearch(e.target.value)}
            />
            <kbd>Esc</kbd>
          </div>
          <div className="palette-list">
            {shown.map((entry) => (
              <button
                key={entry.id}
                type="button"
                className="palette-entry"
                onClick={() => {
                  setOpen(false);
                  entry.run();
                }}
              >
                <span className="palette-entry-text">
                  <small>{entry.category}</small>
                  <span>{entry.label}</span>
                </span>
                {entry.shortcut && <kbd>{entry.shortcut}</kbd>}
              </button>
            ))}
            {shown.length === 0 && <p className="palette-empty">{NO_MATCH_TEXT}</p>}
          </div>
          <form className="palette-save" onSubmit={saveWorkspace}>
            <input
              placeholder="Name this workspace"
              aria-label="Workspace name"
              value={workspaceName}
              onChange={(e) => setWorkspaceName(e.target.value)}
            />
            <button type="submit" className="button-secondary">
              Save workspace
            </button>
          </form>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
