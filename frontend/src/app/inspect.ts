import { Terminal } from "@xterm/xterm";
import { useBlocksStore } from "../blocks/blocksStore";
import { createPaneCommands } from "../blocks/paneCommands";
import { useConfigStore } from "../config/configStore";
import { useLayoutStore } from "../layout/layoutStore";
import { useChromeStore } from "../stores/chrome";
import { usePanelStore } from "../stores/panel";
import { useAiContextStore } from "../stores/aiContext";
import { useAiDialogStore } from "../stores/aiDialog";
import { usePerfStore } from "../stores/perf";
import { useSessionsStore } from "../stores/sessions";
import { useSnippetsStore } from "../stores/snippets";
import { earlyTaken } from "../shell/startup";
import { paneTerminals, paneText } from "../terminal/registry";
import { loadWebglAddon, softwareRasteriser } from "../terminal/renderer";
import { announceScrollOncePerTask } from "../terminal/scrollOncePerTask";
import { drawFloodsAtScreenPace } from "../terminal/floodFrames";
import { foldEmptySelectionRedraws } from "../terminal/selectionRedraw";

// Read access to the page's state for automation (end-to-end tests, benchmarks)
// driving the real window; the page itself never reads it.
export function installInspector(): void {
  (window as unknown as Record<string, unknown>).__ulvaroInspect = {
    layout: useLayoutStore,
    sessions: useSessionsStore,
    perf: usePerfStore,
    panel: usePanelStore,
    chrome: useChromeStore,
    aiContext: useAiContextStore,
    aiDialog: useAiDialogStore,
    config: useConfigStore,
    blocks: useBlocksStore,
    snippets: useSnippetsStore,
    paneText,
    paneTerminal: (paneId: string) => paneTerminals.get(paneId) ?? null,
    // The widget classes the panes use, for side-by-side measurements.
    Terminal,
    announceScrollOncePerTask,
    drawFloodsAtScreenPace,
    foldEmptySelectionRedraws,
    loadWebglAddon,
    softwareRasteriser,
    createPaneCommands,
    earlyTaken,
  };
}
