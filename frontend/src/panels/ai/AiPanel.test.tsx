import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installBackend, type Handler, type ScriptedBackend } from "../../testing/backend";
import { useLayoutStore } from "../../layout/layoutStore";
import { paneCommandSettled } from "../../layout/paneCwd";
import { useSessionsStore } from "../../stores/sessions";
import { useAiContextStore, type DetectedAiCli, type RepoContext } from "../../stores/aiContext";
import { AiPanel } from "./AiPanel";

const CLIS: DetectedAiCli[] = [
  {
    id: "claude",
    name: "Claude Code",
    command: "claude",
    status: "connected",
    capabilities: [
      { category: "agent", name: "reviewer", description: "", source: "/h/.claude/agents/reviewer.md", invoke: "reviewer" },
      { category: "skill", name: "deploy", description: "", source: "/h/.claude/skills/deploy/SKILL.md", invoke: "deploy" },
      { category: "command", name: "ship", description: "", source: "/h/.claude/commands/ship.md", invoke: "/ship " },
    ],
  },
  { id: "codex", name: "OpenAI Codex", command: "codex", status: "not-detected", capabilities: [] },
];
const REPO: RepoContext = {
  root: "/work/app",
  name: "app",
  language: "TypeScript",
  framework: "React",
  packageManager: "npm",
  scripts: { dev: "vite" },
  gitState: { branch: "main", dirty: true },
  aiIntegrations: [],
};
const SCRIPTS = [
  { name: "build", command: "cargo build", kind: "cargo" },
  { name: "dev", command: "npm run dev", kind: "package" },
];

let backend: ScriptedBackend;
let listening: string[];
const initialContext = useAiContextStore.getState();

function withBackend(extra: Record<string, Handler> = {}) {
  listening = [];
  let nextId = 0;
  const ids = new Map<number, string>();
  backend = installBackend({
    ai_detect: () => CLIS,
    get_repo_context: () => REPO,
    mcp_list: () => [
      { id: "a", name: "a", status: "connected" },
      { id: "b", name: "b", status: "disconnected" },
    ],
    workspace_scripts: () => SCRIPTS,
    workspace_script_profile: ({ kind, name }) => ({ name: `${kind}: ${name}`, command: "powershell.exe", args: ["-NoExit"], colorScheme: null, blocksEnabled: null }),
    "plugin:event|listen": ({ event, handler }) => {
      ids.set(handler as number, event as string);
      listening.push(event as string);
      return nextId++;
    },
    "plugin:event|unlisten": ({ eventId }) => {
      const event = ids.get(eventId as number);
      listening.splice(listening.indexOf(event!), 1);
    },
    ...extra,
  });
}

const count = (cmd: string) => backend.calls.filter((c) => c.cmd === cmd).length;
const card = (name: string) => within(screen.getByRole("region", { name }));

beforeEach(() => {
  useAiContextStore.setState(initialContext, true);
  useLayoutStore.setState({ tabs: [], activeTabId: null });
});
afterEach(() => {
  cleanup();
  backend?.remove();
});

describe("AI workspace panel", () => {
  it("shows the tools, scripts, repository and session after the opening refresh", async () => {
    withBackend();
    render(<AiPanel />);
    await waitFor(() => expect(card("AI CLI").getByText("Claude Code")).toBeTruthy());
    const claude = card("AI CLI").getByText("Claude Code").closest("button")!;
    expect(claude.dataset.active).toBe("true");
    expect(claude.querySelector("[data-status]")?.getAttribute("data-status")).toBe("connected");
    expect(claude.textContent).toContain("● Connected");
    const codex = card("AI CLI").getByText("OpenAI Codex").closest("button")!;
    expect(codex.textContent).toContain("● Not detected");
    fireEvent.click(codex);
    expect(useAiContextStore.getState().activeCliId).toBe("claude");

    const terms = (name: string) => Array.from(screen.getByRole("region", { name }).querySelectorAll("dt, dd")).map((e) => e.textContent);
    expect(terms("Repository")).toEqual(["Name", "app", "Stack", "TypeScript · React", "Branch", "main • modified", "Root", "/work/app"]);
    expect(card("Repository").getByText("/work/app").getAttribute("title")).toBe("/work/app");
    expect(terms("Session")).toEqual(["Provider", "Claude Code", "Agents", "1", "Skills", "1", "MCP", "1/2 connected"]);
    expect(screen.getByRole("button", { name: "Refresh context" })).toBeTruthy();
    await waitFor(() => expect(card("Scripts").getByText("cargo build")).toBeTruthy());
  });

  it.each<[string, RepoContext["gitState"], string]>([
    ["no git state", { branch: null, dirty: false }, "No Git branch"],
    ["a dirty tree without a branch", { branch: null, dirty: true }, "No Git branch • modified"],
  ])("the branch line with %s", async (_name, gitState, text) => {
    withBackend({ get_repo_context: () => ({ ...REPO, framework: null, gitState }) });
    render(<AiPanel />);
    await waitFor(() => expect(card("Repository").getByText(text)).toBeTruthy());
    expect(card("Repository").getByText("TypeScript")).toBeTruthy();
  });

  it("without tools or repository shows the empty texts", async () => {
    withBackend({ ai_detect: () => [], get_repo_context: () => null, mcp_list: () => [], workspace_scripts: () => [] });
    render(<AiPanel />);
    await waitFor(() => expect(count("mcp_list")).toBe(1));
    await waitFor(() => expect(screen.getByText("No repository detected from the current directory.")).toBeTruthy());
    expect(screen.getByText("No AI CLI detected. Install Claude Code, Codex, Gemini CLI, or Aider, then refresh.")).toBeTruthy();
    expect(screen.getByText("No package, Cargo, or Make scripts detected.")).toBeTruthy();
    expect(card("Session").getByText("Not detected")).toBeTruthy();
    expect(card("Session").getByText("0/0 connected")).toBeTruthy();
  });

  it("a failed scan shows its text with Retry; the button reads Scanning… meanwhile", async () => {
    let fail = true;
    let release: () => void = () => {};
    withBackend({
      ai_detect: () => {
        if (fail) throw "working directory does not exist";
        return new Promise((r) => (release = () => r(CLIS)));
      },
    });
    render(<AiPanel />);
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toBe("Context scan failedworking directory does not existRetry");
    fail = false;
    fireEvent.click(within(alert).getByRole("button", { name: "Retry" }));
    const scanning = await screen.findByRole("button", { name: "Scanning…" });
    expect((scanning as HTMLButtonElement).disabled).toBe(true);
    expect(screen.queryByRole("alert")).toBeNull();
    act(() => release());
    await screen.findByRole("button", { name: "Refresh context" });
    expect(useAiContextStore.getState().clis).toEqual(CLIS);
  });

  it("filters scripts by name, command and kind; Run opens the profile as a tab", async () => {
    withBackend();
    render(<AiPanel />);
    await waitFor(() => expect(card("Scripts").getAllByRole("button", { name: "Run" })).toHaveLength(2));
    const search = screen.getByRole("searchbox", { name: "Search workspace scripts" });
    expect(search.getAttribute("placeholder")).toBe("Search scripts");
    for (const [text, rows] of [["PACKAGE", 1], ["cargo b", 1], ["zzz", 0], ["", 2]] as const) {
      fireEvent.change(search, { target: { value: text } });
      expect(card("Scripts").queryAllByRole("button", { name: "Run" })).toHaveLength(rows);
    }
    fireEvent.change(search, { target: { value: "npm" } });
    fireEvent.click(card("Scripts").getByRole("button", { name: "Run" }));
    await waitFor(() => expect(useLayoutStore.getState().tabs).toHaveLength(1));
    expect(backend.calls.find((c) => c.cmd === "workspace_script_profile")?.args).toEqual({ cwd: ".", kind: "package", name: "dev" });
    const tab = useLayoutStore.getState().tabs[0];
    expect(tab.title).toBe("package: dev");
    expect(tab.rootPane).toMatchObject({ profileCommand: "powershell.exe", profileArgs: ["-NoExit"] });
  });

  it("failed script calls leave an empty list, or open no tab and say why", async () => {
    withBackend({
      workspace_scripts: () => {
        throw "boom";
      },
    });
    render(<AiPanel />);
    await waitFor(() => expect(count("workspace_scripts")).toBe(1));
    expect(await card("Scripts").findByText("No package, Cargo, or Make scripts detected.")).toBeTruthy();
    cleanup();
    withBackend({
      workspace_script_profile: () => {
        throw "workspace script was not found";
      },
    });
    render(<AiPanel />);
    fireEvent.click((await card("Scripts").findAllByRole("button", { name: "Run" }))[0]);
    await waitFor(() => expect(count("workspace_script_profile")).toBe(1));
    expect(useLayoutStore.getState().tabs).toHaveLength(0);
    expect((await screen.findByRole("alert")).textContent).toBe("Script start failedworkspace script was not found");
  });

  it("refreshes on repo:changed and config:changed while shown, and stops listening once closed", async () => {
    withBackend();
    const { unmount } = render(<AiPanel />);
    await waitFor(() => expect([...listening].sort()).toEqual(["config:changed", "repo:changed"]));
    await waitFor(() => expect(useAiContextStore.getState().loading).toBe(false));
    expect(count("ai_detect")).toBe(1);
    act(() => backend.emit("repo:changed", { ignored: true }));
    await waitFor(() => expect(count("ai_detect")).toBe(2));
    act(() => backend.emit("config:changed", null));
    await waitFor(() => expect(count("ai_detect")).toBe(3));
    unmount();
    await waitFor(() => expect(listening).toEqual([]));
    backend.emit("repo:changed", null);
    backend.emit("config:changed", null);
    expect(count("ai_detect")).toBe(3);
  });

  it("describes the active pane's folder, and follows a cd in it or another active pane", async () => {
    const where: Record<string, string | null> = { s1: "/home/u/proj", s2: "/srv/other" };
    withBackend({ pty_cwd: ({ sessionId }) => ({ cwd: where[sessionId as string] }), repo_watch: () => null });
    const pane = (id: string) => ({ kind: "leaf" as const, id, sessionId: "" });
    useLayoutStore.setState({
      tabs: [{ id: "t", title: "bash", activePaneId: "p", rootPane: { kind: "split", id: "s", direction: "row", ratios: [0.5, 0.5], children: [pane("p"), pane("q")] } }],
      activeTabId: "t",
    });
    useSessionsStore.setState({
      sessions: {
        s1: { id: "s1", paneId: "p", profileName: "bash", isConnected: true },
        s2: { id: "s2", paneId: "q", profileName: "bash", isConnected: true },
      },
    });
    const asked = () =>
      ["ai_detect", "get_repo_context", "workspace_scripts", "repo_watch"].map((cmd) => backend.calls.filter((c) => c.cmd === cmd).map((c) => c.args.cwd));
    render(<AiPanel />);
    await waitFor(() => expect(asked()).toEqual([["/home/u/proj"], ["/home/u/proj"], ["/home/u/proj"], ["/home/u/proj"]]));
    // A command that ends in another pane changes nothing here.
    where.s1 = "/home/u/proj/src";
    act(() => paneCommandSettled("q"));
    expect(asked()[0]).toHaveLength(1);
    act(() => paneCommandSettled("p"));
    const both = ["/home/u/proj", "/home/u/proj/src"];
    await waitFor(() => expect(asked()).toEqual([both, both, both, both]));
    act(() => useLayoutStore.getState().setActivePaneInTab("t", "q"));
    await waitFor(() => expect(asked().map((l) => l.at(-1))).toEqual(["/srv/other", "/srv/other", "/srv/other", "/srv/other"]));
    // A script starts in the folder its list was read for.
    fireEvent.click((await card("Scripts").findAllByRole("button", { name: "Run" }))[0]);
    await waitFor(() => expect(backend.calls.find((c) => c.cmd === "workspace_script_profile")?.args.cwd).toBe("/srv/other"));
  });
});
