import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installBackend, type ScriptedBackend } from "../testing/backend";
import { DEFAULT_CONFIG } from "../config/schema";
import { useLayoutStore } from "../layout/layoutStore";
import { restoreAtStartup } from "../layout/persistence";
import { usePanelStore } from "../stores/panel";
import { useNoticesStore } from "../stores/notices";
import { usePortsStore } from "../stores/ports";
import { useAppNoticesStore } from "../stores/appNotices";
import { answerClose } from "../layout/closeGuard";
import { AppShell } from "./AppShell";
import { ACTIVITIES, PANEL_TITLES } from "./activities";

let backend: ScriptedBackend;

beforeEach(() => {
  window.matchMedia = (() => ({ matches: false, addListener() {}, removeListener() {}, addEventListener() {}, removeEventListener() {} })) as unknown as typeof window.matchMedia;
  useLayoutStore.setState({ tabs: [], activeTabId: null, recentlyClosedTabs: [], focusMode: false, broadcastPaneIds: [] });
  usePanelStore.setState({ activePanel: "terminal", sidebarOpen: false });
  useNoticesStore.setState({ items: [] });
  usePortsStore.setState({ ports: [], error: null });
  useAppNoticesStore.setState({ items: [] });
});
afterEach(() => {
  cleanup();
  backend?.remove();
});

function withBackend(extra: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  backend = installBackend({
    get_config: () => DEFAULT_CONFIG,
    get_profiles: () => [{ name: "bash", command: "/bin/bash", args: [], colorScheme: null, blocksEnabled: null }],
    themes_list: () => [],
    theme_load: () => {
      throw "no themes here";
    },
    ports_list: () => [],
    session_load: () => null,
    session_save: () => null,
    "plugin:event|listen": () => null,
    "plugin:event|unlisten": () => null,
    take_notices: () => [],
    "plugin:window|minimize": () => null,
    "plugin:window|toggle_maximize": () => null,
    "plugin:window|close": () => null,
    "plugin:window|start_dragging": () => null,
    "plugin:window|internal_toggle_maximize": () => null,
    pty_create: () => "1",
    pty_kill: () => null,
    pty_resize: () => null,
    ...extra,
  });
}

describe("AppShell without terminals", () => {
  // The layout restore is held back so the chrome is seen before any tab exists.
  it("draws the chrome, no empty state before the restore decides", async () => {
    let release: (v: unknown) => void = () => {};
    withBackend({ session_load: () => new Promise((r) => (release = r)) });
    render(<AppShell />);
    expect(screen.getByText("Ulvaro")).toBeTruthy();
    expect(screen.getByText("No active terminal")).toBeTruthy();
    expect(screen.getByText("0 ports · Ulvaro v0.1")).toBeTruthy();
    expect(screen.queryByText("No terminals open")).toBeNull();
    const labels = screen.getAllByRole("button").map((b) => b.getAttribute("aria-label"));
    for (const a of ACTIVITIES) expect(labels).toContain(a.label);
    release(null);
  });

  it("window buttons act on the window through the shell", async () => {
    let release: (v: unknown) => void = () => {};
    withBackend({ session_load: () => new Promise((r) => (release = r)) });
    render(<AppShell />);
    fireEvent.click(screen.getByRole("button", { name: "Minimise" }));
    fireEvent.click(screen.getByRole("button", { name: "Maximise" }));
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    await waitFor(() =>
      expect(backend.calls.map((c) => c.cmd).filter((c) => c.startsWith("plugin:window"))).toEqual([
        "plugin:window|minimize",
        "plugin:window|toggle_maximize",
        "plugin:window|close",
      ]),
    );
    expect(document.querySelector(".title-bar")?.hasAttribute("data-drag-region")).toBe(true);
    backend.calls.length = 0;
    fireEvent.mouseDown(document.querySelector(".title-spacer")!, { button: 0, detail: 1 });
    fireEvent.mouseDown(document.querySelector(".title-name")!, { button: 0, detail: 2 });
    fireEvent.mouseDown(screen.getByRole("button", { name: "Close" }), { button: 0, detail: 1 });
    fireEvent.mouseDown(document.querySelector(".title-spacer")!, { button: 2, detail: 1 });
    await waitFor(() =>
      expect(backend.calls.map((c) => c.cmd)).toEqual(["plugin:window|start_dragging", "plugin:window|internal_toggle_maximize"]),
    );
    expect(screen.getByRole("button", { name: "Close" }).hasAttribute("data-drag-region")).toBe(false);
    release(null);
  });

  it("window buttons do nothing without the window shell", () => {
    render(<AppShell />);
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(window.__ULVARO_IPC__).toBeUndefined();
  });

  it("activity bar opens and closes the side panel with the titles", async () => {
    let release: (v: unknown) => void = () => {};
    withBackend({ session_load: () => new Promise((r) => (release = r)) });
    render(<AppShell />);
    for (const a of ACTIVITIES.filter((x) => x.id !== "terminal")) {
      fireEvent.click(screen.getByRole("button", { name: a.label }));
      expect(screen.getByRole("button", { name: a.label }).getAttribute("data-active")).toBe("true");
      expect(document.querySelector(".context-sidebar-title")?.textContent).toBe(PANEL_TITLES[a.id]);
    }
    fireEvent.click(screen.getByRole("button", { name: "Close sidebar" }));
    expect(document.querySelector(".context-sidebar")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Ports" }));
    fireEvent.click(screen.getByRole("button", { name: "Terminal" }));
    expect(document.querySelector(".context-sidebar")).toBeNull();
    release(null);
  });

  it("shows each notice the back end queued until it is dismissed, and takes more when told", async () => {
    const queued = [["data.db was damaged and was moved to data.db.damaged-1"]];
    withBackend({ take_notices: () => queued.shift() ?? [] });
    render(<AppShell />);
    const first = await screen.findByText("data.db was damaged and was moved to data.db.damaged-1");
    queued.push(["config.json could not be read"]);
    act(() => backend.emit("app:notice", null));
    await screen.findByText("config.json could not be read");
    expect(screen.getAllByRole("alert")).toHaveLength(2);
    fireEvent.click(within(first.closest(".app-notice") as HTMLElement).getByRole("button", { name: "Dismiss" }));
    expect(screen.queryByText(/data\.db was damaged/)).toBeNull();
    expect(screen.getAllByRole("alert")).toHaveLength(1);
  });

  it("quake:shown adds the class for 200 ms", async () => {
    let release: (v: unknown) => void = () => {};
    withBackend({ session_load: () => new Promise((r) => (release = r)) });
    render(<AppShell />);
    const listensTo = (event: string) =>
      backend.calls.some((c) => c.cmd === "plugin:event|listen" && c.args.event === event);
    await waitFor(() => expect(listensTo("quake:shown")).toBe(true));
    await act(async () => {});
    vi.useFakeTimers();
    backend.emit("quake:shown", null);
    const shell = document.querySelector(".app-shell")!;
    expect(shell.classList.contains("quake-enter")).toBe(true);
    vi.advanceTimersByTime(199);
    expect(shell.classList.contains("quake-enter")).toBe(true);
    vi.advanceTimersByTime(1);
    expect(shell.classList.contains("quake-enter")).toBe(false);
    vi.useRealTimers();
    release(null);
  });

  it("toasts: a press shows the pane's tab and dismisses; a closed pane's notice only goes", async () => {
    let release: (v: unknown) => void = () => {};
    withBackend({ session_load: () => new Promise((r) => (release = r)) });
    render(<AppShell />);
    act(() => {
      useNoticesStore.getState().add({ paneId: "gone", title: "Command finished", message: "ls", exitCode: 0 });
      useNoticesStore.getState().add({ paneId: "p2", title: "Command needs attention", message: "make · exit 2", exitCode: 2 });
    });
    const toasts = document.querySelectorAll(".toast");
    expect([...toasts].map((t) => t.getAttribute("data-error"))).toEqual(["false", "true"]);
    fireEvent.click(screen.getByText("Command finished"));
    expect(useNoticesStore.getState().items).toHaveLength(1);
    fireEvent.click(screen.getByRole("button", { name: "Dismiss notification" }));
    expect(useNoticesStore.getState().items).toHaveLength(0);
    release(null);
  });
});

describe("AppShell with tabs", () => {
  it.each([
    ["a shell at its prompt", { program: "bash", shell: true }, 1],
    ["sleep running", { program: "sleep", shell: false }, 0],
  ])("the window shell's close request with %s closes at once or asks", async (_, fg, closes) => {
    withBackend({ pty_foreground: () => fg });
    render(<AppShell />);
    await waitFor(() => expect(backend.calls.some((c) => c.cmd === "pty_create")).toBe(true));
    await waitFor(() => expect(backend.calls.some((c) => c.cmd === "plugin:event|listen" && c.args.event === "window:close-requested")).toBe(true));
    await act(async () => backend.emit("window:close-requested", null));
    await waitFor(() => expect(backend.calls.some((c) => c.cmd === "pty_foreground")).toBe(true));
    if (closes) await waitFor(() => expect(backend.calls.some((c) => c.cmd === "plugin:window|close")).toBe(true));
    else expect((await screen.findByRole("dialog")).textContent).toContain("sleep");
    expect(backend.calls.filter((c) => c.cmd === "plugin:window|close")).toHaveLength(closes);
    act(() => answerClose(false));
  });


  it("opens one tab titled by the login shell, shows its title, and the empty state after the last tab closes", async () => {
    withBackend();
    render(<AppShell />);
    await waitFor(() => expect(screen.getAllByRole("tab")).toHaveLength(1));
    expect(document.querySelector(".status-left")?.textContent).toBe("bash");
    await waitFor(() => expect(backend.calls.some((c) => c.cmd === "pty_create")).toBe(true));
    const create = backend.calls.find((c) => c.cmd === "pty_create")!.args;
    expect(create.options).toMatchObject({ command: "powershell.exe", args: [], cwd: null });
    expect(create.onOutput).toHaveProperty("__ulvaroChannel");
    fireEvent.click(screen.getByRole("button", { name: "Close bash" }));
    // The close first asks the back end whether the pane runs a program.
    expect(await screen.findByText("No terminals open")).toBeTruthy();
    expect(screen.getByText("No active terminal")).toBeTruthy();
    await waitFor(() => expect(backend.calls.some((c) => c.cmd === "pty_kill" && c.args.sessionId === "1")).toBe(true));
    fireEvent.click(screen.getByRole("button", { name: "Open Terminal" }));
    expect(screen.getAllByRole("tab")).toHaveLength(1);
  });

  it("a restore decided before the first drawing is drawn in it and not done again", async () => {
    withBackend();
    expect(await restoreAtStartup(() => false)).toBe(true);
    render(<AppShell restored />);
    expect(screen.getAllByRole("tab")).toHaveLength(1);
    await act(async () => {});
    expect(screen.getAllByRole("tab")).toHaveLength(1);
    expect(backend.calls.filter((c) => c.cmd === "session_load")).toHaveLength(1);
    expect(screen.queryByText("No terminals open")).toBeNull();
  });

  it("headers appear after a split; a locked pane cannot be closed", async () => {
    withBackend();
    render(<AppShell />);
    await waitFor(() => expect(screen.getAllByRole("tab")).toHaveLength(1));
    expect(document.querySelector(".pane-header")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Split right" }));
    expect(document.querySelectorAll(".pane-header")).toHaveLength(2);
    expect(screen.getAllByRole("separator", { name: "Resize terminal panes" })[0].getAttribute("aria-orientation")).toBe("vertical");
    const { tabs } = useLayoutStore.getState();
    act(() => useLayoutStore.getState().togglePaneLock(tabs[0].id, tabs[0].activePaneId));
    const closes = screen.getAllByRole("button", { name: "Close pane" }) as HTMLButtonElement[];
    expect(closes.map((b) => b.disabled)).toEqual([false, true]);
    expect(screen.getByRole("img", { name: "Pane locked" })).toBeTruthy();
  });

  it("every broadcast pane carries the mark, a tab's only pane in its corner, and loses it when it leaves the set", async () => {
    withBackend();
    render(<AppShell />);
    await waitFor(() => expect(screen.getAllByRole("tab")).toHaveLength(1));
    const only = useLayoutStore.getState().tabs[0].activePaneId;
    const marks = () =>
      [...document.querySelectorAll(".pane-broadcast")].map((m) => [
        m.closest(".pane-shell")?.getAttribute("data-pane-id"),
        m.classList.contains("pane-broadcast-corner"),
      ]);
    act(() => useLayoutStore.getState().toggleBroadcastPane(only));
    expect(marks()).toEqual([[only, true]]);
    fireEvent.click(screen.getByRole("button", { name: "Split right" }));
    const added = useLayoutStore.getState().tabs[0].activePaneId;
    expect(marks()).toEqual([[only, false]]);
    act(() => useLayoutStore.getState().toggleBroadcastPane(added));
    expect(marks()).toEqual([[only, false], [added, false]]);
    act(() => useLayoutStore.getState().toggleBroadcastPane(only));
    expect(marks()).toEqual([[added, false]]);
  });

  it("a notice raises the badge of its pane's tab", async () => {
    withBackend();
    render(<AppShell />);
    await waitFor(() => expect(screen.getAllByRole("tab")).toHaveLength(1));
    const pane = useLayoutStore.getState().tabs[0].activePaneId;
    act(() => useNoticesStore.getState().add({ paneId: pane, title: "t", message: "m" }));
    expect(screen.getByLabelText("1 notifications").textContent).toBe("1");
  });

  it("focus mode hides the chrome", async () => {
    withBackend();
    render(<AppShell />);
    await waitFor(() => expect(screen.getAllByRole("tab")).toHaveLength(1));
    act(() => useLayoutStore.getState().toggleFocusMode());
    expect(document.querySelector(".title-bar")).toBeNull();
    expect(document.querySelector(".tab-bar")).toBeNull();
    expect(document.querySelector(".status-bar")).toBeNull();
    expect(document.querySelector(".activity-bar")).toBeNull();
    expect(document.querySelector(".toast-viewport")).toBeTruthy();
  });
});
