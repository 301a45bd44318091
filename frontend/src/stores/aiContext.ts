import { create } from "zustand";
import { invoke } from "../shell";
import { errorText } from "./ids";
import { activePaneCwd, learnRepoRoot } from "../layout/paneCwd";

export type AiCapability = {
  category: "agent" | "skill" | "command";
  name: string;
  description: string;
  source: string;
  invoke: string;
};

export type AiCliStatus =
  | "connected"
  | "disconnected"
  | "starting"
  | "waiting"
  | "needs-permission"
  | "error"
  | "unsupported"
  | "not-detected";

export type DetectedAiCli = {
  id: string;
  name: string;
  command: string;
  status: AiCliStatus;
  capabilities: AiCapability[];
};

export type RepoContext = {
  root: string;
  name: string;
  language: string;
  framework: string | null;
  packageManager: string | null;
  scripts: Record<string, string>;
  gitState: { branch: string | null; dirty: boolean };
  aiIntegrations: string[];
};

/** One entry of `mcp_list`; the MCP panel reads the rest of its fields. */
export type McpServerStatus = { id: string; name: string; status: string } & Record<string, unknown>;

export type AiContextState = {
  clis: DetectedAiCli[];
  activeCliId: string | null;
  repo: RepoContext | null;
  mcpServers: McpServerStatus[];
  disabledCapabilities: string[];
  pinnedAgents: string[];
  loading: boolean;
  error: string | null;
  refresh: () => Promise<void>;
  selectCli: (id: string) => boolean;
  toggleCapability: (source: string) => void;
  togglePinAgent: (source: string) => void;
};

function toggled(list: readonly string[], item: string): string[] {
  return list.includes(item) ? list.filter((x) => x !== item) : [...list, item];
}

/** The tool to keep active after a refresh: the previous one while it stays connected, else the first connected. */
export function chooseActiveCli(clis: readonly DetectedAiCli[], previous: string | null): string | null {
  if (clis.some((c) => c.id === previous && c.status === "connected")) return previous;
  return clis.find((c) => c.status === "connected")?.id ?? null;
}

// Refreshes overlap (panel opening, file events, MCP actions); only the latest may land.
let latestRefresh = 0;

export const useAiContextStore = create<AiContextState>((set, get) => ({
  clis: [],
  activeCliId: null,
  repo: null,
  mcpServers: [],
  disabledCapabilities: [],
  pinnedAgents: [],
  loading: false,
  error: null,
  refresh: async () => {
    const run = ++latestRefresh;
    set({ loading: true, error: null });
    try {
      // "Here" is the active pane's folder; "." (the app's own) only when no pane can say.
      const cwd = await activePaneCwd();
      // File changes there, not in the app's own folder, are what "repo:changed" should tell of.
      void invoke("repo_watch", { cwd }).catch(() => {});
      const [clis, repo, mcpServers] = await Promise.all([
        invoke<DetectedAiCli[]>("ai_detect", { cwd }),
        invoke<RepoContext | null>("get_repo_context", { cwd }),
        invoke<McpServerStatus[]>("mcp_list"),
      ]);
      learnRepoRoot(cwd, repo?.root ?? null);
      if (run !== latestRefresh) return;
      const list = Array.isArray(clis) ? clis : [];
      const activeCliId = chooseActiveCli(list, get().activeCliId);
      set({
        clis: list,
        repo: repo ?? null,
        mcpServers: Array.isArray(mcpServers) ? mcpServers : [],
        activeCliId,
        loading: false,
      });
    } catch (e) {
      if (run !== latestRefresh) return;
      set({ loading: false, error: errorText(e) });
    }
  },
  selectCli: (id) => {
    if (!get().clis.some((c) => c.id === id && c.status === "connected")) return false;
    set({ activeCliId: id });
    return true;
  },
  toggleCapability: (source) => set({ disabledCapabilities: toggled(get().disabledCapabilities, source) }),
  togglePinAgent: (source) => set({ pinnedAgents: toggled(get().pinnedAgents, source) }),
}));
