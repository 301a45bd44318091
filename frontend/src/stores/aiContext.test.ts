import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installBackend, type ScriptedBackend } from "../testing/backend";
import { useAiContextStore, type AiCliStatus, type DetectedAiCli, type RepoContext } from "./aiContext";

const cli = (id: string, status: AiCliStatus): DetectedAiCli => ({ id, name: id, command: id, status, capabilities: [] });
const REPO: RepoContext = {
  root: "/work/app",
  name: "app",
  language: "TypeScript",
  framework: null,
  packageManager: "npm",
  scripts: {},
  gitState: { branch: "main", dirty: false },
  aiIntegrations: [],
};

let backend: ScriptedBackend;
const initial = useAiContextStore.getState();
beforeEach(() => useAiContextStore.setState(initial, true));
afterEach(() => backend?.remove());

function serve(clis: DetectedAiCli[]) {
  backend = installBackend({ ai_detect: () => clis, get_repo_context: () => REPO, mcp_list: () => [] });
}

describe("AiContextStore.refresh", () => {
  it.each<[string, string | null, DetectedAiCli[], string | null]>([
    ["none connected", null, [cli("claude", "not-detected"), cli("codex", "not-detected")], null],
    ["first connected", null, [cli("claude", "not-detected"), cli("codex", "connected"), cli("aider", "connected")], "codex"],
    ["previous kept while connected", "aider", [cli("codex", "connected"), cli("aider", "connected")], "aider"],
    ["previous no longer connected", "aider", [cli("codex", "connected"), cli("aider", "not-detected")], "codex"],
    ["previous gone, none connected", "aider", [cli("codex", "not-detected")], null],
    ["previous gone from the list", "gemini", [cli("claude", "connected")], "claude"],
    ["empty answer", "claude", [], null],
  ])("%s", async (_name, previous, clis, expected) => {
    serve(clis);
    useAiContextStore.setState({ activeCliId: previous });
    await useAiContextStore.getState().refresh();
    expect(useAiContextStore.getState()).toMatchObject({ clis, activeCliId: expected, repo: REPO, loading: false, error: null });
  });

  it("sends the three calls at once, before any answers", async () => {
    const release: (() => void)[] = [];
    const later = (value: unknown) => () => new Promise((r) => release.push(() => r(value)));
    backend = installBackend({ ai_detect: later([]), get_repo_context: later(null), mcp_list: later([]) });
    const done = useAiContextStore.getState().refresh();
    expect(useAiContextStore.getState().loading).toBe(true);
    await expect.poll(() => release.length).toBe(3);
    // Without a pane "here" is the app's own folder, where the watcher is pointed too.
    expect(backend.calls).toEqual([
      { cmd: "repo_watch", args: { cwd: "." } },
      { cmd: "ai_detect", args: { cwd: "." } },
      { cmd: "get_repo_context", args: { cwd: "." } },
      { cmd: "mcp_list", args: {} },
    ]);
    for (const r of release) r();
    await done;
    expect(useAiContextStore.getState().loading).toBe(false);
  });

  it.each(["ai_detect", "get_repo_context", "mcp_list"])("a failure of %s keeps the previous lists", async (failing) => {
    serve([cli("claude", "connected")]);
    backend.on("mcp_list", () => [{ id: "m", name: "m", status: "connected" }]);
    await useAiContextStore.getState().refresh();
    const before = useAiContextStore.getState();
    backend.on(failing, () => {
      throw "working directory does not exist";
    });
    await useAiContextStore.getState().refresh();
    const after = useAiContextStore.getState();
    expect(after).toMatchObject({ loading: false, error: "working directory does not exist", activeCliId: "claude" });
    expect([after.clis, after.repo, after.mcpServers]).toEqual([before.clis, before.repo, before.mcpServers]);
    // The error stays until a refresh succeeds.
    backend.on(failing, () => (failing === "ai_detect" ? [] : failing === "mcp_list" ? [] : null));
    await useAiContextStore.getState().refresh();
    expect(useAiContextStore.getState().error).toBeNull();
  });

  it("an older refresh that answers last does not overwrite a newer one", async () => {
    let releaseOld: () => void = () => {};
    let call = 0;
    backend = installBackend({
      ai_detect: () => {
        call++;
        if (call === 1) return new Promise((r) => (releaseOld = () => r([cli("claude", "connected")])));
        return [cli("codex", "connected")];
      },
      get_repo_context: () => null,
      mcp_list: () => [],
    });
    const old = useAiContextStore.getState().refresh();
    await useAiContextStore.getState().refresh();
    releaseOld();
    await old;
    expect(useAiContextStore.getState()).toMatchObject({ activeCliId: "codex", loading: false });
    expect(useAiContextStore.getState().clis.map((c) => c.id)).toEqual(["codex"]);
  });
});

describe("AiContextStore selection and marks", () => {
  it.each<[string, string, boolean, string]>([
    ["a connected tool", "codex", true, "codex"],
    ["a tool not detected", "aider", false, "claude"],
    ["an unknown id", "nope", false, "claude"],
  ])("selectCli of %s", (_name, id, answer, active) => {
    useAiContextStore.setState({ clis: [cli("claude", "connected"), cli("codex", "connected"), cli("aider", "not-detected")], activeCliId: "claude" });
    expect(useAiContextStore.getState().selectCli(id)).toBe(answer);
    expect(useAiContextStore.getState().activeCliId).toBe(active);
  });

  it("toggles add an absent source and remove a present one", () => {
    const s = useAiContextStore.getState();
    s.toggleCapability("a");
    s.toggleCapability("b");
    s.toggleCapability("a");
    s.togglePinAgent("x");
    expect(useAiContextStore.getState()).toMatchObject({ disabledCapabilities: ["b"], pinnedAgents: ["x"] });
    useAiContextStore.getState().togglePinAgent("x");
    expect(useAiContextStore.getState().pinnedAgents).toEqual([]);
  });
});
