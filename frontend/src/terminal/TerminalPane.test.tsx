import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installBackend, type ScriptedBackend } from "../testing/backend";
import type { Finished } from "../shell";
import { DEFAULT_CONFIG } from "../config/schema";
import { useConfigStore } from "../config/configStore";
import { useSessionsStore } from "../stores/sessions";
import { usePerfStore } from "../stores/perf";
import { TerminalPane } from "./TerminalPane";
import { writeToPane } from "./writeToPane";
import { paneTerminals, paneText } from "./registry";
import { loadScheme } from "../config/look";
import { useLayoutStore } from "../layout/layoutStore";

let backend: ScriptedBackend;
beforeEach(() => {
  useSessionsStore.setState({ sessions: {} });
  useConfigStore.setState({ config: DEFAULT_CONFIG });
});
afterEach(() => {
  cleanup();
  backend?.remove();
});

const calls = (cmd: string) => backend.calls.filter((c) => c.cmd === cmd).map((c) => c.args);

function paste(text: string) {
  const box = document.querySelector(".terminal-box")!;
  const event = new Event("paste", { bubbles: true, cancelable: true });
  Object.defineProperty(event, "clipboardData", { value: { getData: () => text } });
  box.dispatchEvent(event);
  return event;
}

describe("TerminalPane", () => {
  it("starts the pane's command, registers the session, and kills it on removal", async () => {
    backend = installBackend({ pty_create: () => "7", pty_kill: () => null, theme_load: () => null });
    const view = render(<TerminalPane paneId="pane-a" active profileCommand="bash" profileArgs={["-l"]} />);
    await waitFor(() => expect(useSessionsStore.getState().sessions["7"]).toBeDefined());
    expect(useSessionsStore.getState().sessions["7"]).toEqual({ id: "7", paneId: "pane-a", profileName: "bash", isConnected: true });
    const opts = calls("pty_create")[0].options as Record<string, unknown>;
    expect(opts).toMatchObject({ command: "bash", args: ["-l"], cwd: null });
    expect(opts.cols).toEqual(expect.any(Number));
    view.unmount();
    expect(calls("pty_kill")).toEqual([{ sessionId: "7" }]);
    expect(useSessionsStore.getState().sessions).toEqual({});
  });

  it("starts the shell where the pane's leaf was last found", async () => {
    backend = installBackend({ pty_create: () => "8", pty_kill: () => null, theme_load: () => null });
    const rootPane = { kind: "leaf" as const, id: "pane-b", sessionId: "", cwd: "/home/u/proj" };
    useLayoutStore.setState({ tabs: [{ id: "t", title: "bash", rootPane, activePaneId: "pane-b" }], activeTabId: "t" });
    render(<TerminalPane paneId="pane-b" active />);
    await waitFor(() => expect(calls("pty_create")).toHaveLength(1));
    expect(calls("pty_create")[0].options).toMatchObject({ cwd: "/home/u/proj" });
    useLayoutStore.setState({ tabs: [], activeTabId: null });
  });

  it("a view removed before pty_create answers kills that session and never registers it", async () => {
    let answer: (id: string) => void = () => {};
    backend = installBackend({ pty_create: () => new Promise((r) => (answer = r)), pty_kill: () => null, theme_load: () => null });
    const view = render(<TerminalPane paneId="pane-b" active={false} />);
    await waitFor(() => expect(calls("pty_create")).toHaveLength(1));
    expect((calls("pty_create")[0].options as { command: string }).command).toBe("powershell.exe");
    view.unmount();
    await act(async () => answer("9"));
    await waitFor(() => expect(calls("pty_kill")).toEqual([{ sessionId: "9" }]));
    expect(useSessionsStore.getState().sessions).toEqual({});
  });

  it("counts output bytes through the channel, as JSON or as bytes", async () => {
    backend = installBackend({ pty_create: () => "3", pty_kill: () => null, theme_load: () => null });
    render(<TerminalPane paneId="pane-c" active={false} />);
    await waitFor(() => expect(useSessionsStore.getState().sessions["3"]).toBeDefined());
    const channel = (calls("pty_create")[0].onOutput as { __ulvaroChannel: number }).__ulvaroChannel;
    const before = usePerfStore.getState().ipcBytes;
    backend.push(channel, [104, 105, 13, 10], new Uint8Array([27, 91, 72]));
    expect(usePerfStore.getState().ipcBytes - before).toBe(7);
  });

  it("a pane of a hidden tab keeps its output, holds the answer back, and draws it all once shown", async () => {
    backend = installBackend({ pty_create: () => "4", pty_kill: () => null, theme_load: () => null });
    const seen: [string, number | undefined][] = [];
    const view = render(<TerminalPane paneId="pane-h" active shown={false} onOutput={(b, at) => seen.push([new TextDecoder().decode(b), at])} />);
    await waitFor(() => expect(useSessionsStore.getState().sessions["4"]).toBeDefined());
    const channel = (calls("pty_create")[0].onOutput as { __ulvaroChannel: number }).__ulvaroChannel;
    const big = new Uint8Array(300 * 1024).fill(0x2e);
    const answer = backend.pushReadAt(channel, 1234, Uint8Array.from([107, 101, 112, 116, 13, 10]), big);
    expect(answer).toBeInstanceOf(Promise);
    expect(seen.map(([t, at]) => [t.slice(0, 6), at])).toEqual([["kept\r\n", 1234], ["......", 1234]]); // the marks parser saw it at once
    expect(paneText("pane-h")).not.toContain("kept");
    view.rerender(<TerminalPane paneId="pane-h" active shown onOutput={(b, at) => seen.push([new TextDecoder().decode(b), at])} />);
    // Once the widget has parsed enough to tell its pace, the answer also asks
    // for a window; a slow machine gets there within these 300 KiB.
    const consumed = (told: Finished) => (typeof told === "number" ? told : told.consumed);
    await expect((answer as Promise<Finished>).then(consumed)).resolves.toBeGreaterThan(0);
    await waitFor(() => expect(paneText("pane-h")).toContain("kept"));
  });

  it("parses the session's first output in the task it arrives in, and later output in the widget's own task", async () => {
    backend = installBackend({ pty_create: () => "14", pty_kill: () => null, theme_load: () => null });
    render(<TerminalPane paneId="pane-p" active />);
    await waitFor(() => expect(useSessionsStore.getState().sessions["14"]).toBeDefined());
    const channel = (calls("pty_create")[0].onOutput as { __ulvaroChannel: number }).__ulvaroChannel;
    backend.push(channel, [...new TextEncoder().encode("PROMPT$ ")]);
    expect(paneText("pane-p")).toContain("PROMPT$");
    backend.push(channel, [...new TextEncoder().encode("later")]);
    expect(paneText("pane-p")).not.toContain("later");
    await waitFor(() => expect(paneText("pane-p")).toContain("later"));
  });

  it("opens the widget with the first output when it comes before the pane's first frame, with the keyboard", async () => {
    let answer: (id: string) => void = () => {};
    backend = installBackend({ pty_create: () => new Promise((r) => (answer = r)), pty_write: () => null, pty_kill: () => null, theme_load: () => null });
    const frames: FrameRequestCallback[] = [];
    const raf = globalThis.requestAnimationFrame;
    globalThis.requestAnimationFrame = (cb) => frames.push(cb);
    try {
      render(<TerminalPane paneId="pane-o" active />);
      const box = document.querySelector<HTMLElement>(".terminal-box")!;
      expect(box.querySelector(".xterm")).toBeNull();
      expect(document.activeElement).toBe(box);
      // Typed while the session is starting: it goes out once it is there, in order.
      for (const key of ["l", "s", "Shift", "Enter"]) fireEvent.keyDown(box, { key });
      await act(async () => answer("16"));
      fireEvent.keyDown(box, { key: "Backspace" });
      expect(calls("pty_write").map((c) => c.bytes)).toEqual([[108, 115, 13], [127]]);
      const channel = (calls("pty_create")[0].onOutput as { __ulvaroChannel: number }).__ulvaroChannel;
      backend.push(channel, [...new TextEncoder().encode("PROMPT$ ")]);
      expect(box.querySelector(".xterm")).not.toBeNull();
      expect(paneText("pane-o")).toContain("PROMPT$");
      expect(document.activeElement).toBe(box.querySelector(".xterm-helper-textarea"));
      expect(box.hasAttribute("tabindex")).toBe(false);
      // Keys now go through the widget only.
      fireEvent.keyDown(box, { key: "x" });
      expect(calls("pty_write")).toHaveLength(2);
    } finally {
      globalThis.requestAnimationFrame = raf;
    }
  });

  it("opens the widget right after the pane's first frame when the shell says nothing before", async () => {
    backend = installBackend({ pty_create: () => "17", pty_kill: () => null, theme_load: () => null });
    render(<TerminalPane paneId="pane-q" active={false} />);
    const box = document.querySelector<HTMLElement>(".terminal-box")!;
    expect(document.activeElement).not.toBe(box);
    await waitFor(() => expect(box.querySelector(".xterm")).not.toBeNull());
    expect(document.activeElement).not.toBe(box.querySelector(".xterm-helper-textarea"));
  });

  it("tells the session every observed size change but not the first observation, the size it started with", async () => {
    const observers: (() => void)[] = [];
    const original = globalThis.ResizeObserver;
    globalThis.ResizeObserver = class {
      constructor(callback: () => void) {
        observers.push(callback);
      }
      observe() {}
      unobserve() {}
      disconnect() {}
    } as unknown as typeof ResizeObserver;
    try {
      backend = installBackend({ pty_create: () => "15", pty_resize: () => null, pty_kill: () => null, theme_load: () => null });
      render(<TerminalPane paneId="pane-r" active />);
      await waitFor(() => expect(useSessionsStore.getState().sessions["15"]).toBeDefined());
      expect(observers).toHaveLength(1);
      act(() => observers[0]());
      expect(calls("pty_resize")).toEqual([]);
      act(() => observers[0]());
      await waitFor(() => expect(calls("pty_resize")).toHaveLength(1));
      const { cols, rows } = calls("pty_create")[0].options as { cols: number; rows: number };
      expect(calls("pty_resize")[0]).toMatchObject({ sessionId: "15", cols, rows });
    } finally {
      globalThis.ResizeObserver = original;
    }
  });

  it("a paste with a line break asks first; Paste text sends it exactly, Cancel sends nothing", async () => {
    backend = installBackend({ pty_create: () => "5", pty_write: () => null, pty_kill: () => null, theme_load: () => null });
    render(<TerminalPane paneId="pane-d" active />);
    await waitFor(() => expect(useSessionsStore.getState().sessions["5"]).toBeDefined());

    let event!: Event;
    act(() => {
      event = paste("ls\r\nrm x");
    });
    expect(event.defaultPrevented).toBe(true);
    expect(screen.getByText("Paste multiple lines?")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.queryByText("Paste multiple lines?")).toBeNull();
    expect(calls("pty_write")).toEqual([]);

    act(() => {
      paste("echo a\necho b");
    });
    expect(document.querySelector(".dialog-command-preview")?.textContent).toBe("echo a\necho b");
    fireEvent.click(screen.getByRole("button", { name: "Paste text" }));
    await waitFor(() => expect(calls("pty_write")).toHaveLength(1));
    expect(calls("pty_write")[0]).toEqual({ sessionId: "5", bytes: [...new TextEncoder().encode("echo a\necho b")] });

    // A line without breaks goes through the input path at once.
    expect(paste("single line").defaultPrevented).toBe(true);
    await waitFor(() => expect(calls("pty_write")).toHaveLength(2));
    expect(calls("pty_write")[1]).toEqual({ sessionId: "5", bytes: [...new TextEncoder().encode("single line")] });
  });

  it("while the program asks for bracketed paste, both kinds of paste arrive between the markers", async () => {
    backend = installBackend({ pty_create: () => "6", pty_write: () => null, pty_kill: () => null, theme_load: () => null });
    const typed: string[] = [];
    render(<TerminalPane paneId="pane-k" active onInputData={(d) => typed.push(d)} />);
    await waitFor(() => expect(useSessionsStore.getState().sessions["6"]).toBeDefined());
    const channel = (calls("pty_create")[0].onOutput as { __ulvaroChannel: number }).__ulvaroChannel;
    backend.push(channel, [...new TextEncoder().encode("\x1b[?2004h$ ")]);
    await waitFor(() => expect(paneTerminals.get("pane-k")!.modes.bracketedPasteMode).toBe(true));
    const sent = () => calls("pty_write").map((c) => new TextDecoder().decode(Uint8Array.from(c.bytes as number[])));

    act(() => {
      paste("echo A\necho B\x1b[201~");
    });
    fireEvent.click(screen.getByRole("button", { name: "Paste text" }));
    act(() => {
      paste("ls");
    });
    await waitFor(() => expect(sent()).toEqual(["\x1b[200~echo A\necho B\x1b[201~", "\x1b[200~ls\x1b[201~"]));
    // Only the one-line paste is input typed into the pane's line.
    expect(typed).toEqual(["\x1b[200~ls\x1b[201~"]);
  });

  it("shows the browser line and starts nothing without the window shell", () => {
    render(<TerminalPane paneId="pane-e" active />);
    expect(useSessionsStore.getState().sessions).toEqual({});
  });

  it("writeToPane types into the pane's session only when it has one", async () => {
    backend = installBackend({ pty_create: () => "11", pty_write: () => null, pty_kill: () => null, theme_load: () => null });
    render(<TerminalPane paneId="pane-f" active />);
    await waitFor(() => expect(useSessionsStore.getState().sessions["11"]).toBeDefined());
    writeToPane("pane-f", "ls\r");
    writeToPane("pane-none", "ls\r");
    await waitFor(() => expect(calls("pty_write")).toEqual([{ sessionId: "11", bytes: [108, 115, 13] }]));
  });

  it("takes the scheme of the profile whose command matches, else the configured one", async () => {
    backend = installBackend({ pty_create: () => "12", pty_kill: () => null, theme_load: () => null });
    useConfigStore.setState({
      config: { ...DEFAULT_CONFIG, colorScheme: "nord", profiles: [{ name: "PS", command: "powershell.exe", args: [], colorScheme: "dracula" }] },
    });
    render(<TerminalPane paneId="pane-g" active />);
    render(<TerminalPane paneId="pane-h" active profileCommand="bash" />);
    await waitFor(() => expect(calls("theme_load").map((a) => a.name).sort()).toEqual(["dracula", "nord"]));
  });

  it("a pane made once its scheme is in draws in its colours from the start, and keeps them without a redraw", async () => {
    const nord = { background: "#2e3440", foreground: "#d8dee9", cursor: "#d8dee9", selection: "#434c5e", ansi: Array(16).fill("#88c0d0") };
    backend = installBackend({ pty_create: () => "13", pty_kill: () => null, theme_load: () => nord });
    useConfigStore.setState({ config: { ...DEFAULT_CONFIG, colorScheme: "nord" } });
    await loadScheme("nord");
    render(<TerminalPane paneId="pane-i" active />);
    const term = paneTerminals.get("pane-i")!;
    const first = term.options.theme;
    expect(first?.background).toBe("#2e3440");
    expect((document.querySelector(".terminal-box") as HTMLElement).style.getPropertyValue("--term-bg")).toBe("#2e3440");
    // The pane's own load of the same scheme answers the same colours.
    await waitFor(() => expect(calls("theme_load")).toHaveLength(2));
    await act(async () => {});
    expect(term.options.theme).toBe(first);
  });

  it("an ended program leaves a notice with its status; keys are refused, Enter restarts, Close closes", async () => {
    let next = 20;
    backend = installBackend({ pty_create: () => String(next++), pty_kill: () => null, pty_write: () => null, theme_load: () => null });
    const tabId = useLayoutStore.getState().addTab("T");
    const paneId = useLayoutStore.getState().tabs.find((t) => t.id === tabId)!.activePaneId;
    render(<TerminalPane paneId={paneId} active profileCommand="bash" profileArgs={["-l"]} />);
    await waitFor(() => expect(useSessionsStore.getState().sessions["20"]).toBeDefined());
    const first = (calls("pty_create")[0].onOutput as { __ulvaroChannel: number }).__ulvaroChannel;
    act(() => void backend.push(first, [98, 121, 101], { exit: 3, text: "exit code: 3" }));
    const notice = await screen.findByRole("status");
    expect(notice.textContent).toContain("exit code: 3");

    // A key for nobody is refused where the user sees it, not sent.
    const term = paneTerminals.get(paneId)!;
    act(() => term.input("x", true));
    expect(calls("pty_write")).toEqual([]);
    expect(notice.querySelector("[data-refused]")).not.toBeNull();

    // Enter starts the same command again in the same pane.
    act(() => term.input("\r", true));
    await waitFor(() => expect(useSessionsStore.getState().sessions["21"]).toBeDefined());
    expect(screen.queryByRole("status")).toBeNull();
    expect(calls("pty_kill")).toEqual([{ sessionId: "20" }]);
    expect(useSessionsStore.getState().sessions["20"]).toBeUndefined();
    expect(calls("pty_create")[1].options).toMatchObject({ command: "bash", args: ["-l"] });
    expect(paneTerminals.get(paneId)).toBe(term);
    // The old session's channel no longer speaks for the pane.
    act(() => void backend.push(first, { exit: 0, text: "exit code: 0" }));
    expect(screen.queryByRole("status")).toBeNull();
    act(() => term.input("ls\r", true));
    await waitFor(() => expect(calls("pty_write").at(-1)).toEqual({ sessionId: "21", bytes: [108, 115, 13] }));

    // Close closes the pane, and with it its tab.
    const second = (calls("pty_create")[1].onOutput as { __ulvaroChannel: number }).__ulvaroChannel;
    act(() => void backend.push(second, { exit: 130, text: "exit code: 130" }));
    expect((await screen.findByRole("status")).textContent).toContain("exit code: 130");
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(useLayoutStore.getState().tabs.some((t) => t.id === tabId)).toBe(false);
  });
});
