import * as Dialog from "@radix-ui/react-dialog";
import { useEffect, useRef, useState } from "react";
import { useLayoutStore } from "../layout/layoutStore";
import { useWorkspacesStore } from "../layout/workspaces";
import { useSnippetsStore } from "../stores/snippets";
import { PALETTE_EVENT } from "../shortcuts/globalShortcuts";
import { filterEntries, movedHighlight, NO_MATCH_TEXT, paletteEntries, type PaletteEntry } from "./entries";
import "./palette.css";
import { returnFocusOnClose } from "../terminal/focus";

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

  // The entry Enter runs: the first match after every opening and search change.
  const [highlight, setHighlight] = useState(0);
  const listRef = useRef<HTMLDivElement>(null);

  const shown = open ? filterEntries(paletteEntries(focusMode, workspaces, snippets), search) : [];
  const current = Math.min(highlight, shown.length - 1);

  useEffect(() => setHighlight(0), [open, search]);
  useEffect(() => {
    listRef.current?.querySelector("[data-highlighted]")?.scrollIntoView({ block: "nearest" });
  }, [current, open]);

  const runEntry = (entry: PaletteEntry) => {
    setOpen(false);
    entry.run();
  };

  const onSearchKey = (e: React.KeyboardEvent) => {
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      setHighlight(movedHighlight(current, shown.length, e.key === "ArrowDown" ? 1 : -1));
    } else if (e.key === "Enter" && shown[current]) {
      e.preventDefault();
      runEntry(shown[current]);
    }
  };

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
        <Dialog.Content className="command-palette palette-box" onCloseAutoFocus={returnFocusOnClose}>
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
              onKeyDown={onSearchKey}
            />
            <kbd>Esc</kbd>
          </div>
          <div className="palette-list" ref={listRef}>
            {shown.map((entry, index) => (
              <button
                key={entry.id}
                type="button"
                className="palette-entry"
                data-highlighted={index === current || undefined}
                onMouseMove={() => index !== current && setHighlight(index)}
                onClick={() => runEntry(entry)}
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
