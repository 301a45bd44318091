import { useEffect, useRef, useState } from "react";
import * as Menu from "@radix-ui/react-dropdown-menu";
import { askCloseOtherPanes, askClosePane } from "../layout/closeGuard";
import { useLayoutStore } from "../layout/layoutStore";
import { readPaneCwd } from "../layout/paneCwd";
import { leaves, present, type PaneLeaf, type Tab } from "../layout/model";
import { PaneSlot } from "../terminal/TerminalHost";
import { focusActivePane } from "../terminal/focus";
import { paneTitle } from "./paneTitle";
import { BlocksTray } from "../blocks/BlocksTray";
import { hasType, PANE_DRAG_TYPE, TAB_DRAG_TYPE } from "./dragTypes";

type RenameProps = {
  initial: string;
  inputRef: React.RefObject<HTMLInputElement | null>;
  /** text null: cancelled; byKey: ended with Enter or Escape, so the keyboard goes back to the pane. */
  onDone: (text: string | null, byKey: boolean) => void;
};

function RenameField({ initial, inputRef: ref, onDone }: RenameProps) {
  const [text, setText] = useState(initial);
  const done = useRef(false);
  const finish = (value: string | null, byKey: boolean) => {
    if (done.current) return;
    done.current = true;
    onDone(value, byKey);
  };
  // The menu that opened the field hands the focus back as it closes; take
  // it once the menu is gone, so the keyboard reaches the field.
  useEffect(() => {
    const frame = requestAnimationFrame(() => {
      ref.current?.focus();
      ref.current?.select();
    });
    return () => cancelAnimationFrame(frame);
  }, []);
  return (
    <input
      ref={ref}
      className="pane-rename"
      aria-label="Pane name"
      value={text}
      onChange={(e) => setText(e.target.value)}
      onMouseDown={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter") finish(text, true);
        else if (e.key === "Escape") finish(null, true);
      }}
      onBlur={() => finish(text, false)}
    />
  );
}

// Marks a pane whose typed input is copied to the other broadcast panes on
// screen: in its header, or in its corner when the tab draws no headers.
function BroadcastMark({ corner }: { corner: boolean }) {
  return (
    <span
      className={corner ? "pane-broadcast pane-broadcast-corner" : "pane-broadcast"}
      title="Typed input goes to every broadcast pane on screen"
    >
      Broadcast
    </span>
  );
}

export function PaneView({ tab, leaf, headers }: { tab: Tab; leaf: PaneLeaf; headers: boolean }) {
  const store = useLayoutStore;
  const broadcasting = useLayoutStore((s) => s.broadcastPaneIds.includes(leaf.id));
  const [renaming, setRenaming] = useState(false);
  const [tabOver, setTabOver] = useState(false);
  const active = tab.activePaneId === leaf.id;
  const title = paneTitle(leaf);
  const locked = !!leaf.locked;
  const shellRef = useRef<HTMLDivElement>(null);

  // Native listeners: the terminal inside is rendered elsewhere in the React tree,
  // so its pointer and drag events reach this element only through the DOM.
  useEffect(() => {
    const el = shellRef.current!;
    const act = () => store.getState().setActivePaneInTab(tab.id, leaf.id);
    const onDragOver = (e: DragEvent) => {
      if (!hasType(e, TAB_DRAG_TYPE)) return;
      e.preventDefault();
      act();
      setTabOver(true);
    };
    const onDragLeave = (e: DragEvent) => {
      if (!el.contains(e.relatedTarget as Node | null)) setTabOver(false);
    };
    const onDrop = (e: DragEvent) => {
      if (!hasType(e, TAB_DRAG_TYPE)) return;
      e.preventDefault();
      setTabOver(false);
      const droppedId = e.dataTransfer?.getData(TAB_DRAG_TYPE);
      if (!droppedId || droppedId === tab.id) return;
      const s = store.getState();
      const dropped = s.tabs.find((t) => t.id === droppedId);
      if (!dropped) return;
      for (const moving of leaves(dropped.rootPane)) s.movePaneToTab(droppedId, moving.id, tab.id);
    };
    el.addEventListener("mousedown", act, true);
    el.addEventListener("dragover", onDragOver);
    el.addEventListener("dragleave", onDragLeave);
    el.addEventListener("drop", onDrop);
    return () => {
      el.removeEventListener("mousedown", act, true);
      el.removeEventListener("dragover", onDragOver);
      el.removeEventListener("dragleave", onDragLeave);
      el.removeEventListener("drop", onDrop);
    };
  }, [store, tab.id, leaf.id]);

  const renameRef = useRef<HTMLInputElement>(null);
  const finishRename = (text: string | null, byKey: boolean) => {
    if (text !== null) store.getState().renamePane(tab.id, leaf.id, text);
    setRenaming(false);
    if (byKey) focusActivePane();
  };

  return (
    <div ref={shellRef} className="pane-shell" data-active={active || undefined} data-pane-id={leaf.id}>
      {headers && (
        <div
          className="pane-header"
          draggable={!renaming}
          onDragStart={(e) => e.dataTransfer.setData(PANE_DRAG_TYPE, JSON.stringify({ tabId: tab.id, paneId: leaf.id }))}
        >
          <span className="pane-prompt" aria-hidden="true">
            ❯
          </span>
          {renaming ? (
            <RenameField initial={title} inputRef={renameRef} onDone={finishRename} />
          ) : (
            <span className="pane-title">{title}</span>
          )}
          {locked && <span className="pane-lock" role="img" aria-label="Pane locked" title="Pane locked" />}
          {broadcasting && <BroadcastMark corner={false} />}
          <span className="pane-header-spacer" />
          <button
            type="button"
            className="toolbar-button"
            aria-label={leaf.zoomed ? "Restore pane" : "Zoom pane"}
            title={leaf.zoomed ? "Restore pane" : "Zoom pane"}
            onClick={() => store.getState().togglePaneZoom(tab.id, leaf.id)}
          >
            {leaf.zoomed ? "↙" : "↗"}
          </button>
          <button
            type="button"
            className="toolbar-button"
            aria-label="Close pane"
            title="Close pane"
            disabled={locked}
            onClick={() => void askClosePane(tab.id, leaf.id)}
          >
            ×
          </button>
          <Menu.Root>
            <Menu.Trigger asChild>
              <button type="button" className="toolbar-button" aria-label="Pane actions" title="Pane actions">
                •••
              </button>
            </Menu.Trigger>
            <Menu.Portal>
              <Menu.Content className="menu-content" align="end" sideOffset={4} onCloseAutoFocus={(e) => {
                  e.preventDefault();
                  renameRef.current?.focus();
                }}
              >
                <Menu.Item className="menu-item" onSelect={() => setRenaming(true)}>
                  Rename pane
                </Menu.Item>
                <Menu.Item className="menu-item" onSelect={() => store.getState().togglePaneLock(tab.id, leaf.id)}>
                  {locked ? "Unlock pane" : "Lock pane"}
                </Menu.Item>
                <Menu.Item
                  className="menu-item"
                  // The copy starts where the pane's user is now, not where the pane began.
                  onSelect={() => void readPaneCwd(leaf.id).finally(() => store.getState().duplicatePane(tab.id, leaf.id))}
                >
                  Duplicate pane
                </Menu.Item>
                <Menu.Item className="menu-item" onSelect={() => store.getState().toggleBroadcastPane(leaf.id)}>
                  {broadcasting ? "Stop broadcast" : "Include in broadcast"}
                </Menu.Item>
                <Menu.Separator className="menu-separator" />
                <Menu.Item
                  className="menu-item"
                  disabled={locked}
                  onSelect={() => void askCloseOtherPanes(tab.id, leaf.id)}
                >
                  Close other panes
                </Menu.Item>
              </Menu.Content>
            </Menu.Portal>
          </Menu.Root>
        </div>
      )}
      <div className="pane-body">
        <PaneSlot paneId={leaf.id} />
        {broadcasting && !headers && <BroadcastMark corner />}
        <BlocksTray paneId={leaf.id} profileCommand={present(leaf.profileCommand) ? leaf.profileCommand : undefined} />
      </div>
      {tabOver && <div className="pane-drop-overlay">Drop to split here</div>}
    </div>
  );
}
