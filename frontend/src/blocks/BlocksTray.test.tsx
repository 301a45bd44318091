import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installBackend, type ScriptedBackend } from "../testing/backend";
import { DEFAULT_CONFIG } from "../config/schema";
import { useConfigStore } from "../config/configStore";
import { useAiDialogStore } from "../stores/aiDialog";
import { useSnippetsStore } from "../stores/snippets";
import { useSessionsStore } from "../stores/sessions";
import { useBlocksStore } from "./blocksStore";
import { BlocksTray, formatDuration, trayEnabled } from "./BlocksTray";

let backend: ScriptedBackend;
const writes = () => backend.calls.filter((c) => c.cmd === "pty_write").map((c) => new TextDecoder().decode(Uint8Array.from(c.args.bytes as number[])));

function addBlock(command: string, exitCode?: number, output = "out\r\n", ms = 2500) {
  vi.setSystemTime(0);
  useBlocksStore.getState().begin("p", command, 0);
  useBlocksStore.getState().appendOutput("p", output);
  vi.setSystemTime(ms);
  useBlocksStore.getState().finish("p", 1, exitCode);
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  useBlocksStore.setState({ blocks: {}, alternateScreen: {} });
  useSnippetsStore.setState({ snippets: [] });
  useAiDialogStore.setState({ open: false, context: "" });
  useConfigStore.setState({ config: DEFAULT_CONFIG });
  useSessionsStore.setState({ sessions: { s1: { id: "s1", paneId: "p", profileName: "bash", isConnected: true } } });
  backend = installBackend({ pty_write: () => null });
});
afterEach(() => {
  cleanup();
  backend.remove();
  vi.useRealTimers();
});

const tray = () => screen.getByRole("region", { name: "Recent command blocks" });
const cards = () => within(tray()).getAllByRole("listitem");

describe("BlocksTray", () => {
  it("shows the last three blocks, oldest first, with duration and exit code", () => {
    addBlock("first", 0);
    addBlock("true", 0, "", 60);
    addBlock("false", 1);
    addBlock("sleep 9");
    useBlocksStore.getState().begin("p", "still running", 0);
    // Its command not yet shown by the terminal: no card.
    useBlocksStore.getState().begin("p", "", 0);
    render(<BlocksTray paneId="p" />);
    expect(cards().map((c) => within(c).getAllByRole("button")[0].textContent)).toEqual(["›false2.5s! 1", "›sleep 92.5s", "›still running"]);
    expect(cards().map((c) => c.hasAttribute("data-failed"))).toEqual([true, false, false]);
  });

  it.each([
    [2500, "2.5s"],
    [60, "0.1s"],
    [0, "0.0s"],
  ])("a duration of %i ms reads %s", (ms, text) => expect(formatDuration(ms)).toBe(text));

  it("the summary collapses a card's actions; Copy output is off while the output is empty", () => {
    addBlock("true", 0, "");
    render(<BlocksTray paneId="p" />);
    expect(screen.getByRole("button", { name: "Copy output" })).toHaveProperty("disabled", true);
    fireEvent.click(screen.getByTitle("true"));
    expect(screen.queryByRole("button", { name: "Copy output" })).toBeNull();
  });

  it("Run again goes through the risk dialog and types the command with CR", async () => {
    addBlock("rm -rf x", 0);
    render(<BlocksTray paneId="p" />);
    fireEvent.click(screen.getByRole("button", { name: "Run again" }));
    expect(screen.getByText("Review risky command")).toBeTruthy();
    const run = screen.getByRole("button", { name: "Run command" });
    const field = screen.getByLabelText("Type RUN to continue");
    for (const typed of ["run", " RUN", "RUN "]) {
      fireEvent.change(field, { target: { value: typed } });
      expect(run).toHaveProperty("disabled", true);
    }
    fireEvent.change(field, { target: { value: "RUN" } });
    fireEvent.click(run);
    await act(async () => {});
    expect(writes()).toEqual(["rm -rf x\r"]);
    expect(screen.queryByText("Review risky command")).toBeNull();
  });

  it("Save snippet stores the command; Explain and Fix open the AI dialog with the block's context", () => {
    const long = `echo ${"x".repeat(50)}`;
    addBlock(long, 2, "\x1b[31mboom\x1b[0m\r\n\x1b]133;D;exit=2\x07");
    render(<BlocksTray paneId="p" />);
    fireEvent.click(screen.getByRole("button", { name: "Save snippet" }));
    expect(useSnippetsStore.getState().snippets.map(({ id: _id, ...s }) => s)).toEqual([
      { name: long.slice(0, 40), command: long, folder: "Saved commands", tags: [], target: "insert" },
    ]);
    fireEvent.click(screen.getByRole("button", { name: "Fix" }));
    expect(useAiDialogStore.getState()).toMatchObject({ open: true, action: "fix-command", context: `Command: ${long}\nExit: 2\nOutput:\nboom\n` });
    act(() => {
      useBlocksStore.setState({ blocks: {} });
      addBlock("make", undefined, "");
    });
    fireEvent.click(screen.getByRole("button", { name: "Explain" }));
    expect(useAiDialogStore.getState()).toMatchObject({ action: "explain-error", context: "Command: make\nExit: unknown\nOutput:\n" });
  });

  it("Copy output puts the text as shown on the clipboard", async () => {
    const clipboard: string[] = [];
    Object.defineProperty(navigator, "clipboard", { value: { writeText: async (t: string) => void clipboard.push(t) }, configurable: true });
    addBlock("echo plain-out", 0, "plain-out\r\n\x1b]133;D;exit=0\x07");
    render(<BlocksTray paneId="p" />);
    fireEvent.click(screen.getByRole("button", { name: "Copy output" }));
    await waitFor(() => expect(clipboard).toEqual(["plain-out\n"]));
  });

  it("draws nothing without blocks or on the alternate screen", () => {
    render(<BlocksTray paneId="p" />);
    expect(screen.queryByRole("region")).toBeNull();
    act(() => addBlock("ls", 0));
    expect(tray()).toBeTruthy();
    act(() => useBlocksStore.getState().setAlternateScreen("p", true));
    expect(screen.queryByRole("region")).toBeNull();
  });

  it.each([
    [undefined, true],
    ["bash", false],
    ["zsh", true],
    ["fish", true],
  ])("tray for a pane started with %s: %s", (command, shown) => {
    const profiles = [
      { name: "Bash", command: "bash", args: [], blocksEnabled: false },
      { name: "Zsh", command: "zsh", args: [], blocksEnabled: true },
      { name: "PS", command: "powershell.exe", args: [], blocksEnabled: false },
    ];
    expect(trayEnabled(profiles, command)).toBe(shown);
  });
});
