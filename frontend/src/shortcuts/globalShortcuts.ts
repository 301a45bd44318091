import { useEffect } from "react";
import { registerWindowKeys } from "../app/windowKeys";
import { useConfigStore } from "../config/configStore";
import type { Shortcut } from "../config/shortcuts";
import { useLayoutStore } from "../layout/layoutStore";
import type { Direction } from "../layout/model";
import { copyText } from "../platform/clipboard";
import { useAiDialogStore } from "../stores/aiDialog";
import { terminalOf } from "../terminal/registry";
import { eventChord, normaliseChord } from "./chords";

export const PALETTE_EVENT = "ulvo:palette";

export const togglePalette = () => window.dispatchEvent(new Event(PALETTE_EVENT));

export function splitActivePane(direction: Direction): void {
  const s = useLayoutStore.getState();
  const tab = s.tabs.find((t) => t.id === s.activeTabId);
  if (tab) s.splitPane(tab.id, tab.activePaneId, direction);
}

// What each command does; paste has no action of its own (the widget pastes),
// copy is decided per key press below.
const ACTIONS: Readonly<Record<string, () => void>> = {
  "terminal.new": () => void useLayoutStore.getState().addTab(),
  "pane.splitRight": () => splitActivePane("row"),
  "pane.splitDown": () => splitActivePane("column"),
  "palette.open": togglePalette,
  "ai.open": () => useAiDialogStore.getState().openWith("generate-command"),
};

// Copy takes the key only from a terminal with a selection; without one the
// key reaches the program (a TUI's own binding).
function copySelection(e: KeyboardEvent): (() => void) | null {
  const term = terminalOf(e.target);
  if (!term?.hasSelection()) return null;
  const text = term.getSelection();
  return () => void copyText(text).catch(() => {});
}

const insideTerminal = (e: KeyboardEvent) => e.target instanceof Element && e.target.closest(".xterm") !== null;

/** The action a key press runs under these bindings: the first binding with its chord, or none. */
export function shortcutAction(list: readonly Shortcut[], e: KeyboardEvent): (() => void) | null {
  const chord = eventChord(e);
  const hit = list.find((s) => normaliseChord(s.keys) === chord);
  if (!hit) return null;
  if (hit.command === "terminal.copy") return copySelection(e);
  if (hit.passthroughInTui && insideTerminal(e)) return null; // the key belongs to the terminal
  return ACTIONS[hit.command] ?? null;
}

/** Matches key presses anywhere in the window (text fields and terminals included) against the current bindings. */
export function useGlobalShortcuts(): void {
  const shortcuts = useConfigStore((s) => s.shortcuts);
  useEffect(
    () =>
      registerWindowKeys(
        (e) => e.type === "keydown" && shortcutAction(shortcuts, e) !== null,
        (e) => shortcutAction(shortcuts, e)?.(),
      ),
    [shortcuts],
  );
}
