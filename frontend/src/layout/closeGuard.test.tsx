import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { defaultShellTitle } from "../platform/words";
import { installBackend, type ScriptedBackend } from "../testing/backend";
import { useSessionsStore } from "../stores/sessions";
import { CloseGuardDialog } from "./CloseGuardDialog";
import { askClosePane, askCloseTab, askCloseWindow, askReplaceLayout, useCloseGuardStore } from "./closeGuard";
import { useLayoutStore } from "./layoutStore";
import { leaves, type Tab } from "./model";

// Which program holds each session's terminal; a missing session fails as the back end does.
let foreground: Record<string, { program: string; shell: boolean }>;
let backend: ScriptedBackend;
const state = () => useLayoutStore.getState();
const paneIds = () => state().tabs.flatMap((t) => leaves(t.rootPane).map((l) => l.id));

beforeEach(() => {
  useLayoutStore.setState({ tabs: [], activeTabId: null, recentlyClosedTabs: [] });
  useCloseGuardStore.setState({ pending: null });
  const first = state().addTab();
  state().splitPane(first, state().tabs[0].activePaneId, "row");
  state().addTab();
  const sessions = Object.fromEntries(
    paneIds().map((paneId, i) => [`s${i}`, { id: `s${i}`, paneId, profileName: "bash", isConnected: true }]),
  );
  useSessionsStore.setState({ sessions });
  foreground = { s0: { program: "bash", shell: true }, s1: { program: "bash", shell: true }, s2: { program: "bash", shell: true } };
  backend = installBackend({
    pty_foreground: ({ sessionId }) => foreground[sessionId as string] ?? Promise.reject(`no session ${sessionId}`),
  });
});
afterEach(() => {
  cleanup();
  backend.remove();
});

const otherTemplate = (): Tab => ({ id: "tpl", title: "tpl", activePaneId: "p", rootPane: { kind: "leaf", id: "p", sessionId: "" } });

describe("which closes ask first", () => {
  const closes: [string, () => Promise<void>, () => boolean][] = [
    ["a pane", () => askClosePane(state().tabs[0].id, paneIds()[1]), () => paneIds().length === 2],
    ["a tab", () => askCloseTab(state().tabs[0].id), () => state().tabs.length === 1],
    ["the layout", () => askReplaceLayout([otherTemplate()], "tpl"), () => state().tabs[0]?.id === "tpl"],
  ];
  it.each(closes)("closing %s with only shells in it happens at once", async (_, close, done) => {
    delete foreground.s2; // a pane whose session is gone runs nothing
    await close();
    expect(done()).toBe(true);
    expect(useCloseGuardStore.getState().pending).toBeNull();
  });
  it.each(closes)("closing %s with a program running waits for an answer", async (_, close, done) => {
    foreground.s1 = { program: "sleep", shell: false };
    await close();
    expect(done()).toBe(false);
    expect(useCloseGuardStore.getState().pending?.panes.map((p) => p.program)).toEqual(["sleep"]);
  });
  it("asks only about the panes the close drops", async () => {
    foreground.s2 = { program: "vim", shell: false };
    await askCloseTab(state().tabs[0].id);
    expect(state().tabs.length).toBe(1);
    await askCloseWindow(() => {});
    expect(useCloseGuardStore.getState().pending?.panes.map((p) => p.program)).toEqual(["vim"]);
  });
});

describe("the dialog", () => {
  async function askAboutTwo() {
    foreground.s0 = { program: "sleep", shell: false };
    foreground.s2 = { program: "htop", shell: false };
    let closed = 0;
    render(<CloseGuardDialog />);
    await act(() => askCloseWindow(() => closed++));
    return () => closed;
  }

  it("names every pane with its program and holds the focus on Cancel", async () => {
    await askAboutTwo();
    const preview = screen.getByRole("dialog").querySelector("pre")!;
    const title = defaultShellTitle();
    expect(preview.textContent).toBe(`${title} · sleep\n${title} · htop`);
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole("button", { name: "Cancel" })));
  });

  it.each([
    ["Escape", (d: HTMLElement) => fireEvent.keyDown(d, { key: "Escape" }), 0],
    ["Cancel", () => fireEvent.click(screen.getByRole("button", { name: "Cancel" })), 0],
    ["End programs", () => fireEvent.click(screen.getByRole("button", { name: "End programs" })), 1],
  ] as const)("%s answers it once", async (_, answer, expected) => {
    const closed = await askAboutTwo();
    answer(screen.getByRole("dialog"));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(closed()).toBe(expected);
  });
});
