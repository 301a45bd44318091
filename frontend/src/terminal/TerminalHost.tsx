import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { useShallow } from "zustand/react/shallow";
import { useLayoutStore } from "../layout/layoutStore";
import { leaves, present } from "../layout/model";
import { followLayoutFocus } from "./focus";
import { createPaneCommands } from "../blocks/paneCommands";
import { historyShell } from "../platform/words";
import { TerminalPane } from "./TerminalPane";
import { paneTerminals } from "./registry";
import { listenPaneSent, writeToPane } from "./writeToPane";

// Each leaf's terminal lives in an element of its own, kept while the leaf exists in
// any tab, so splitting, zooming or moving a pane keeps its running session. A pane
// view shows the element in its slot; un-slotted ones wait in an off-screen parking
// box that still has a size, so the widget can measure its cells.

const elements = new Map<string, HTMLDivElement>();
let parking: HTMLDivElement | null = null;

function parkingBox(): HTMLDivElement {
  if (!parking) {
    parking = document.createElement("div");
    parking.className = "terminal-parking";
    parking.setAttribute("aria-hidden", "true");
    document.body.appendChild(parking);
  }
  return parking;
}

function paneElement(paneId: string): HTMLDivElement {
  let el = elements.get(paneId);
  if (!el) {
    el = document.createElement("div");
    el.className = "pane-terminal";
    parkingBox().appendChild(el);
    elements.set(paneId, el);
  }
  return el;
}

type Entry = { paneId: string; active: boolean; shown: boolean; command?: string; args?: string[] };

function useTerminalEntries(): Entry[] {
  return useLayoutStore(
    useShallow((s) =>
      s.tabs.flatMap((tab) =>
        leaves(tab.rootPane).map((leaf) => {
          const command = present(leaf.profileCommand) ? leaf.profileCommand : undefined;
          return `${leaf.id}\u0000${leaf.id === tab.activePaneId ? 1 : 0}\u0000${tab.id === s.activeTabId ? 1 : 0}\u0000${command ?? ""}\u0000${JSON.stringify(leaf.profileArgs ?? [])}`;
        }),
      ),
    ),
  ).map((key) => {
    const [paneId, active, shown, command, args] = key.split("\u0000");
    return { paneId, active: active === "1", shown: shown === "1", command: command || undefined, args: JSON.parse(args) as string[] };
  });
}

function HostedPane({ entry }: { entry: Entry }) {
  const el = paneElement(entry.paneId);
  const latest = useRef(entry);
  latest.current = entry;
  const [commands] = useState(() =>
    createPaneCommands({
      paneId: entry.paneId,
      terminal: () => paneTerminals.get(entry.paneId),
      isActive: () => latest.current.active,
      shell: () => historyShell(latest.current.command),
      send: (text) => writeToPane(entry.paneId, text),
    }),
  );
  // The pane's widget exists by now (child effects run first) and has drawn no output yet.
  useEffect(() => {
    const term = paneTerminals.get(entry.paneId);
    const reading = term ? commands.attach(term) : null;
    const unlisten = listenPaneSent(entry.paneId, commands.onSent);
    return () => {
      unlisten();
      reading?.dispose();
      commands.dispose();
    };
  }, [commands]);
  useLayoutEffect(
    () => () => {
      el.remove();
      elements.delete(entry.paneId);
    },
    [el, entry.paneId],
  );
  return createPortal(
    <TerminalPane
      paneId={entry.paneId}
      active={entry.active}
      shown={entry.shown}
      profileCommand={entry.command}
      profileArgs={entry.args}
      onOutput={commands.onOutput}
      onInputData={commands.onInput}
      onPaneKey={commands.onPaneKey}
    />,
    el,
  );
}

/** Every terminal of every tab, alive as long as its leaf. */
export function TerminalHost() {
  const entries = useTerminalEntries();
  useEffect(() => followLayoutFocus(), []);
  return (
    <>
      {entries.map((e) => (
        <HostedPane key={e.paneId} entry={e} />
      ))}
    </>
  );
}

/** The place in a pane view where that pane's terminal shows. */
export function PaneSlot({ paneId }: { paneId: string }) {
  const ref = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const slot = ref.current!;
    const el = paneElement(paneId);
    slot.appendChild(el);
    return () => {
      if (el.parentNode === slot && elements.get(paneId) === el) parkingBox().appendChild(el);
    };
  }, [paneId]);
  return <div ref={ref} className="pane-slot" />;
}
