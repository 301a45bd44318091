import { activePane, useLayoutStore } from "../layout/layoutStore";
import { askReplaceLayout } from "../layout/closeGuard";
import { buildTemplate, TEMPLATES } from "../layout/templates";
import type { Workspace } from "../layout/workspaces";
import { usePanelStore } from "../stores/panel";
import type { Snippet } from "../stores/snippets";
import { writeToPane } from "../terminal/writeToPane";
import { splitActivePane } from "../shortcuts/globalShortcuts";

export type PaletteEntry = { id: string; label: string; category: string; shortcut?: string; run: () => void };

export const NO_MATCH_TEXT = "No matching commands. Try “split” or a workspace name.";

const layout = () => useLayoutStore.getState();

/** The palette's entries, in their order, from the current stores. */
export function paletteEntries(focusMode: boolean, workspaces: readonly Workspace[], snippets: readonly Snippet[]): PaletteEntry[] {
  const entries: PaletteEntry[] = [
    { id: "terminal.new", label: "New terminal", category: "Terminal", shortcut: "Ctrl+Shift+T", run: () => void layout().addTab() },
    { id: "pane.splitRight", label: "Split right", category: "Terminal", shortcut: "Ctrl+Shift+D", run: () => splitActivePane("row") },
    { id: "pane.splitDown", label: "Split down", category: "Terminal", shortcut: "Ctrl+Shift+E", run: () => splitActivePane("column") },
    {
      id: "view.focusMode",
      label: focusMode ? "Leave focus mode" : "Enter focus mode",
      category: "View",
      run: () => layout().toggleFocusMode(),
    },
    { id: "session.restoreTab", label: "Restore recently closed tab", category: "Session", run: () => layout().restoreTab() },
  ];
  for (const t of TEMPLATES) {
    entries.push({
      id: `template.${t.name}`,
      label: `Open ${t.name} workspace`,
      category: "Workspace templates",
      run: () => {
        const tab = buildTemplate(t.name);
        if (tab) void askReplaceLayout([tab], tab.id);
      },
    });
  }
  for (const w of [...workspaces].sort((a, b) => b.updatedAt - a.updatedAt)) {
    entries.push({
      id: `workspace.${w.id}`,
      label: `Switch to ${w.name}`,
      category: "Saved workspaces",
      run: () => void askReplaceLayout(structuredClone(w.tabs), w.activeTabId),
    });
  }
  for (const s of snippets) {
    entries.push({
      id: `snippet.${s.id}`,
      label: s.name,
      category: `Snippet · ${s.folder}`,
      run: () => {
        // Placeholders are filled in the snippets panel.
        if (/\{\{[A-Za-z]/.test(s.command)) return usePanelStore.getState().setPanel("snippets");
        const target = activePane();
        if (target) writeToPane(target.paneId, s.command);
      },
    });
  }
  return entries;
}

export function filterEntries(entries: readonly PaletteEntry[], search: string): PaletteEntry[] {
  const q = search.toLowerCase();
  return entries.filter((e) => `${e.label} ${e.category}`.toLowerCase().includes(q));
}

/** The highlight after an arrow key: one entry on, round from either end. */
export function movedHighlight(current: number, count: number, step: 1 | -1): number {
  if (count <= 0) return 0;
  return (((current < 0 ? 0 : current) + step) % count + count) % count;
}
