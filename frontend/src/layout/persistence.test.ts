import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installBackend, type ScriptedBackend } from "../testing/backend";
import { DEFAULT_CONFIG } from "../config/schema";
import { useConfigStore } from "../config/configStore";
import { askLookEarly } from "../config/earlyLook";
import { loadScheme } from "../config/look";
import { askStartupQuestions, forgetEarlyAnswers, STARTUP_QUESTIONS, startupAnswer } from "../shell/startup";
import { questionKey } from "../shell/earlyQuestions";
import { useLayoutStore } from "./layoutStore";
import { askRestoreAnswers, restoreAtStartup, startDelayedSave } from "./persistence";
import { buildTemplate, TEMPLATES } from "./templates";
import { leaves, type PaneNode, type Tab } from "./model";
import { useWorkspacesStore, WORKSPACES_KEY } from "./workspaces";

const savedTab: Tab = {
  id: "tab-1-1",
  title: "saved",
  rootPane: { kind: "leaf", id: "pane-1-1", sessionId: "", profileName: null, profileCommand: null, profileArgs: [], cwd: null, titleOverride: null, locked: false, zoomed: false },
  activePaneId: "pane-1-1",
};

let backend: ScriptedBackend;
beforeEach(() => {
  useLayoutStore.setState({ tabs: [], activeTabId: null, recentlyClosedTabs: [], focusMode: false, broadcastPaneIds: [] });
});
afterEach(() => {
  backend?.remove();
  vi.useRealTimers();
});

describe("start-up restore", () => {
  it.each([
    { name: "restores a saved layout", config: DEFAULT_CONFIG, snapshot: { version: 1, tabs: [savedTab], activeTabId: "tab-1-1" }, restored: true },
    { name: "restoreSession false opens a new tab", config: { ...DEFAULT_CONFIG, restoreSession: false }, snapshot: { version: 1, tabs: [savedTab], activeTabId: null }, restored: false },
    { name: "an empty snapshot opens a new tab", config: DEFAULT_CONFIG, snapshot: { version: 1, tabs: [], activeTabId: null }, restored: false },
    { name: "no snapshot opens a new tab", config: DEFAULT_CONFIG, snapshot: null, restored: false },
    { name: "a config failing the page check counts as the default", config: { ...DEFAULT_CONFIG, restoreSession: false, animationLevel: "wild" }, snapshot: { version: 1, tabs: [savedTab], activeTabId: null }, restored: true },
  ])("$name", async ({ config, snapshot, restored }) => {
    backend = installBackend({
      get_config: () => config,
      session_load: () => snapshot,
      get_profiles: () => [{ name: "zsh", command: "/usr/bin/zsh", args: [] }, { name: "bash", command: "/bin/bash", args: [] }],
    });
    expect(await restoreAtStartup(() => false)).toBe(true);
    const { tabs } = useLayoutStore.getState();
    if (restored) expect(tabs).toEqual([savedTab]);
    else expect(tabs.map((t) => t.title)).toEqual(["zsh"]);
  });

  it("failed commands count as default config and no snapshot", async () => {
    backend = installBackend({
      get_config: () => {
        throw "boom";
      },
      session_load: () => {
        throw "invalid layout";
      },
    });
    await restoreAtStartup(() => false);
    expect(useLayoutStore.getState().tabs).toHaveLength(1);
  });

  it("answers asked as the page starts are the ones the restore and the configuration take, asked once", async () => {
    backend = installBackend({
      get_config: () => ({ ...DEFAULT_CONFIG, fontSize: 22 }),
      themes_list: () => [],
      theme_load: () => null,
      session_load: () => ({ version: 1, tabs: [savedTab], activeTabId: "tab-1-1" }),
      get_profiles: () => [],
    });
    askStartupQuestions();
    askRestoreAnswers();
    askRestoreAnswers();
    await askRestoreAnswers();
    // The first tab's pane is made after this: it must find the stored font.
    expect(useConfigStore.getState().config.fontSize).toBe(22);
    expect(await restoreAtStartup(() => false)).toBe(true);
    expect(useLayoutStore.getState().tabs).toEqual([savedTab]);
    expect(STARTUP_QUESTIONS.map((c) => backend.calls.filter((k) => k.cmd === c).length)).toEqual([1, 1, 1, 1]);
    // Later askers get fresh answers.
    await useConfigStore.getState().load();
    expect(backend.calls.filter((k) => k.cmd === "get_config")).toHaveLength(2);
  });

  it("answers the shell gave with the page are taken without a call, a failure among them as a failure, once", async () => {
    backend = installBackend({ get_config: () => DEFAULT_CONFIG, get_profiles: () => [], themes_list: () => [] });
    const stored = { version: 1, tabs: [savedTab], activeTabId: "tab-1-1" };
    window.__ULVARO_IPC__!.early = {
      [questionKey("get_config", {})]: { ok: { ...DEFAULT_CONFIG, fontSize: 19 } },
      [questionKey("session_load", {})]: { ok: stored },
      [questionKey("get_profiles", {})]: { err: "no shells" },
    };
    askStartupQuestions();
    expect(await restoreAtStartup(() => false)).toBe(true);
    expect(useConfigStore.getState().config.fontSize).toBe(19);
    expect(useLayoutStore.getState().tabs).toEqual([savedTab]);
    expect(STARTUP_QUESTIONS.map((c) => backend.calls.filter((k) => k.cmd === c).length)).toEqual([0, 1, 0, 0]);
    // Taken once: a later question is asked afresh.
    await useConfigStore.getState().load();
    expect(backend.calls.filter((c) => c.cmd === "get_config")).toHaveLength(1);
    expect(useConfigStore.getState().config.fontSize).toBe(DEFAULT_CONFIG.fontSize);
  });

  it("answers given with the page that the first drawing did not take are dropped with it", async () => {
    backend = installBackend({ theme_load: () => "asked" });
    window.__ULVARO_IPC__!.early = { [questionKey("theme_load", { name: "nord" })]: { ok: "given" } };
    forgetEarlyAnswers();
    expect(await startupAnswer("theme_load", { name: "nord" })).toBe("asked");
  });

  it.each([
    { scheme: "one-dark", asked: ["one-dark"] },
    { scheme: "dracula", asked: ["one-dark", "dracula"] },
  ])("the default look asked as the page starts serves a configuration with $scheme as far as it matches", async ({ scheme, asked }) => {
    backend = installBackend({
      get_config: () => ({ ...DEFAULT_CONFIG, colorScheme: scheme }),
      themes_list: () => [],
      theme_load: () => ({ background: "#000000" }),
      fonts_unknown: () => [],
    });
    askLookEarly();
    await useConfigStore.getState().load();
    const schemes = () => backend.calls.filter((c) => c.cmd === "theme_load").map((c) => c.args.name);
    expect(schemes()).toEqual(asked);
    expect(backend.calls.filter((c) => c.cmd === "fonts_unknown")).toHaveLength(1);
    // Once the first drawing is done, an early answer nobody took is stale.
    forgetEarlyAnswers();
    await loadScheme("one-dark").catch(() => {});
    expect(schemes()).toEqual([...asked, "one-dark"]);
  });

  it("does nothing when cancelled before the answers, and leaves them to the next restore", async () => {
    backend = installBackend({ get_config: () => DEFAULT_CONFIG, session_load: () => ({ version: 1, tabs: [savedTab], activeTabId: null }) });
    expect(await restoreAtStartup(() => true)).toBe(false);
    expect(useLayoutStore.getState().tabs).toEqual([]);
    expect(await restoreAtStartup(() => false)).toBe(true);
    expect(useLayoutStore.getState().tabs).toEqual([savedTab]);
    expect(backend.calls.filter((c) => c.cmd === "session_load")).toHaveLength(1);
  });
});

describe("delayed save", () => {
  it("saves once 2 s after start, and 2 s after the last tab change only", async () => {
    vi.useFakeTimers();
    backend = installBackend({ session_save: () => null });
    const stop = startDelayedSave();
    await vi.advanceTimersByTimeAsync(1999);
    expect(backend.calls).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(backend.calls.map((c) => c.cmd)).toEqual(["session_save"]);
    expect(backend.calls[0].args.snapshot).toEqual({ version: 1, tabs: [], activeTabId: null });

    const id = useLayoutStore.getState().addTab();
    await vi.advanceTimersByTimeAsync(1500);
    useLayoutStore.getState().toggleFocusMode();
    useLayoutStore.getState().renamePane(id, useLayoutStore.getState().tabs[0].activePaneId, "x");
    await vi.advanceTimersByTimeAsync(1999);
    expect(backend.calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(backend.calls).toHaveLength(2);
    const snap = backend.calls[1].args.snapshot as { tabs: Tab[]; activeTabId: string };
    expect(snap.activeTabId).toBe(id);
    expect(snap.tabs[0].rootPane).toMatchObject({ titleOverride: "x" });

    useLayoutStore.getState().toggleBroadcastPane("x");
    await vi.advanceTimersByTimeAsync(5000);
    expect(backend.calls).toHaveLength(2);
    stop();
  });
});

describe("templates", () => {
  const shape = (n: PaneNode): unknown =>
    n.kind === "leaf" ? n.titleOverride : { [n.direction]: n.children.map(shape) };

  it.each([
    ["Frontend", { column: ["Dev server", "Tests"] }],
    ["Full-stack", { row: ["Frontend", { column: ["API", "Database"] }] }],
    ["Rust", { column: ["Cargo", "Tests"] }],
    ["Docker", { column: ["Compose", "Logs", "Shell"] }],
    ["Remote", "Remote shell"],
    ["AI coding", { row: ["Editor tools", "AI CLI"] }],
    ["DevOps", { row: [{ column: ["Infrastructure", "Deploy"] }, { column: ["Logs", "Metrics"] }] }],
  ])("%s", (name, expected) => {
    const tab = buildTemplate(name)!;
    expect(tab.title).toBe(name);
    expect(tab.id).toMatch(/^template-tab-\d+$/);
    expect(shape(tab.rootPane)).toEqual(expected);
    const all = leaves(tab.rootPane);
    expect(tab.activePaneId).toBe(all[0].id);
    for (const l of all) {
      expect(l.id).toMatch(/^template-pane-\d+-\d+$/);
      expect(l).not.toHaveProperty("profileCommand");
    }
  });

  it("lists the seven in order", () => {
    expect(TEMPLATES.map((t) => t.name)).toEqual(["Frontend", "Full-stack", "Rust", "Docker", "Remote", "AI coding", "DevOps"]);
  });
});

describe("workspaces", () => {
  it("saving under a name differing only in case replaces the entry and moves it first; stored in the envelope", () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(1_700_000_000_000);
    const ws = useWorkspacesStore.getState();
    ws.save("Alpha", [savedTab], "tab-1-1");
    vi.setSystemTime(Date.now() + 5);
    useWorkspacesStore.getState().save("Beta", [], null);
    const alphaId = useWorkspacesStore.getState().workspaces[1].id;
    useWorkspacesStore.getState().save("ALPHA", [], null);
    const list = useWorkspacesStore.getState().workspaces;
    expect(list.map((w) => [w.id, w.name])).toEqual([
      [alphaId, "ALPHA"],
      [list[1].id, "Beta"],
    ]);
    const stored = JSON.parse(localStorage.getItem(WORKSPACES_KEY)!);
    expect(stored.version).toBe(1);
    expect(stored.state.workspaces.map((w: { name: string }) => w.name)).toEqual(["ALPHA", "Beta"]);
    useWorkspacesStore.getState().remove(alphaId);
    expect(useWorkspacesStore.getState().workspaces.map((w) => w.name)).toEqual(["Beta"]);
  });
});
