import { Terminal } from "@xterm/xterm";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installBackend, type ScriptedBackend } from "../testing/backend";
import { useSessionsStore } from "../stores/sessions";
import { useBlocksStore } from "../blocks/blocksStore";
import { createPaneCommands, type PaneCommands } from "../blocks/paneCommands";
import { useLayoutStore } from "./layoutStore";
import { findLeaf, type PaneLeaf, type Tab } from "./model";
import { activePaneCwd, onPaneCommandSettled, recordedPaneCwd } from "./paneCwd";

// Two panes of one tab, each with its session; the back end says where each works.
const leaf = (id: string, extra: Partial<PaneLeaf> = {}): PaneLeaf => ({ kind: "leaf", id, sessionId: "", ...extra });
const TAB: Tab = {
  id: "t",
  title: "bash",
  activePaneId: "p",
  rootPane: { kind: "split", id: "s", direction: "row", ratios: [0.5, 0.5], children: [leaf("p"), leaf("q", { cwd: "/restored" })] },
};

let backend: ScriptedBackend;
let where: Record<string, string | null>;
let roots: Record<string, string | null>;
let term: Terminal;
let pane: PaneCommands;
let reading: { dispose(): void };

const calls = (cmd: string) => backend.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const entries = () => calls("history_add").map((a) => a.entry as { command: string; cwd: string; repo: string | null });
const leafCwd = (id: string) => findLeaf(useLayoutStore.getState().tabs[0].rootPane, id)?.cwd;
const PROMPT = "\x1b]133;A\x07$ \x1b]133;B\x07";
async function run(command: string) {
  const text = `${command}\r\n\x1b]133;C;command=${command}\x07\x1b]133;D;exit=0\x07${PROMPT}`;
  pane.onOutput(new TextEncoder().encode(text));
  term.write(text);
  await vi.advanceTimersByTimeAsync(0);
}

beforeEach(() => {
  vi.useFakeTimers({ now: 10_000 });
  where = { s1: "/home/u/proj", s2: "/srv/other" };
  roots = { "/home/u/proj": "/home/u/proj", "/home/u/proj/src": "/home/u/proj" };
  backend = installBackend({
    pty_cwd: ({ sessionId }) => ({ cwd: where[sessionId as string] ?? null }),
    get_repo_context: ({ cwd }) => (roots[cwd as string] ? { root: roots[cwd as string] } : null),
    history_add: () => true,
    history_search: () => [],
  });
  useLayoutStore.setState({ tabs: [TAB], activeTabId: "t" });
  useBlocksStore.setState({ blocks: {}, alternateScreen: {} });
  useSessionsStore.setState({
    sessions: {
      s1: { id: "s1", paneId: "p", profileName: "bash", isConnected: true },
      s2: { id: "s2", paneId: "q", profileName: "bash", isConnected: true },
    },
  });
  term = new Terminal({ allowProposedApi: true, rows: 8, cols: 60 });
  term.open(document.createElement("div"));
  pane = createPaneCommands({ paneId: "p", terminal: () => term, isActive: () => true, shell: () => "bash", send: () => {} });
  reading = pane.attach(term);
});
afterEach(() => {
  reading.dispose();
  pane.dispose();
  term.dispose();
  backend.remove();
  vi.useRealTimers();
});

describe("a pane's working directory", () => {
  it("goes with each history entry, with its repository root, and into the pane's leaf", async () => {
    const settled: string[] = [];
    const off = onPaneCommandSettled((id) => settled.push(id));
    await run("ls");
    where.s1 = "/home/u/proj/src";
    await run("cd src");
    where.s1 = "/tmp";
    await run("cd /tmp");
    // The back end cannot tell (the program ended, a remote host): the last place known.
    where.s1 = null;
    await run("true");
    // A folder that becomes a repository is seen as one from then on.
    where.s1 = "/tmp";
    roots["/tmp"] = "/tmp";
    await run("git init");
    await run("ls");
    off();
    expect(entries().map(({ command, cwd, repo }) => [command, cwd, repo])).toEqual([
      ["ls", "/home/u/proj", "/home/u/proj"],
      ["cd src", "/home/u/proj/src", "/home/u/proj"],
      ["cd /tmp", "/tmp", null],
      ["true", "/tmp", null],
      ["git init", "/tmp", "/tmp"],
      ["ls", "/tmp", "/tmp"],
    ]);
    // A repository's root is asked once; a folder outside any, each time.
    expect(calls("get_repo_context").map((a) => a.cwd)).toEqual(["/home/u/proj", "/home/u/proj/src", "/tmp", "/tmp", "/tmp"]);
    expect(leafCwd("p")).toBe("/tmp");
    expect(settled).toEqual(["p", "p", "p", "p", "p", "p"]);
  });

  it("ranks the ghost's history search by the pane's directory once it is known", async () => {
    await run("ls");
    const text = "gi";
    pane.onInput(text);
    pane.onOutput(new TextEncoder().encode(text));
    term.write(text);
    await vi.advanceTimersByTimeAsync(100);
    expect(calls("history_search").at(-1)).toMatchObject({ query: "gi", cwd: "/home/u/proj" });
  });

  it("the first prompt records where the pane starts", async () => {
    pane.onOutput(new TextEncoder().encode(PROMPT));
    await vi.advanceTimersByTimeAsync(0);
    expect(leafCwd("p")).toBe("/home/u/proj");
  });

  it("for the panels is the active pane's, else what its leaf holds, else the app's own", async () => {
    expect(await activePaneCwd()).toBe("/home/u/proj");
    useLayoutStore.getState().setActivePaneInTab("t", "q");
    expect(await activePaneCwd()).toBe("/srv/other");
    where.s2 = null;
    expect(await activePaneCwd()).toBe("/srv/other");
    useSessionsStore.setState({ sessions: {} });
    useLayoutStore.getState().setPaneCwd("q", "/restored");
    expect(await activePaneCwd()).toBe("/restored");
    useLayoutStore.setState({ tabs: [], activeTabId: null });
    expect(await activePaneCwd()).toBe(".");
  });

  it("is recorded once per change, so an unchanged folder saves nothing", () => {
    const before = useLayoutStore.getState().tabs;
    useLayoutStore.getState().setPaneCwd("q", "/restored");
    expect(useLayoutStore.getState().tabs).toBe(before);
    useLayoutStore.getState().setPaneCwd("q", "/elsewhere");
    expect(recordedPaneCwd("q")).toBe("/elsewhere");
    // The copy of a pane starts where the pane was last found.
    const copy = useLayoutStore.getState().duplicatePane("t", "q");
    expect(recordedPaneCwd(copy!)).toBe("/elsewhere");
  });
});
