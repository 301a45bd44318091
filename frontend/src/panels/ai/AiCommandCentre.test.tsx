import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installBackend, type ScriptedBackend } from "../../testing/backend";
import { useLayoutStore } from "../../layout/layoutStore";
import { useAiContextStore, type RepoContext } from "../../stores/aiContext";
import { AI_ACTIONS, useAiDialogStore } from "../../stores/aiDialog";
import { useSessionsStore } from "../../stores/sessions";
import { paneTerminals } from "../../terminal/registry";
import type { Terminal } from "@xterm/xterm";
import { AiCommandCentre, NO_ACTIVE_CLI } from "./AiCommandCentre";
import { promptInput } from "./delivery";

const REPO: RepoContext = {
  root: "/work/app",
  name: "app",
  language: "Rust",
  framework: null,
  packageManager: "cargo",
  scripts: {},
  gitState: { branch: null, dirty: false },
  aiIntegrations: [],
};

let backend: ScriptedBackend;
let paneId: string;
const initialContext = useAiContextStore.getState();

beforeEach(() => {
  useAiContextStore.setState(initialContext, true);
  useAiContextStore.setState({
    clis: [{ id: "claude", name: "Claude Code", command: "claude", status: "connected", capabilities: [] }],
    activeCliId: "claude",
    repo: REPO,
  });
  useLayoutStore.setState({ tabs: [], activeTabId: null });
  useLayoutStore.getState().addTab();
  paneId = useLayoutStore.getState().tabs[0].activePaneId;
  useSessionsStore.setState({ sessions: { s1: { id: "s1", paneId, profileName: "PowerShell", isConnected: true } } });
  backend = installBackend({
    ai_prepare_prompt: ({ prompt }) => `checked:${prompt}`,
    pty_write: () => null,
    // The tool holds the pane's keyboard unless a test says the shell does.
    pty_foreground: () => ({ program: "claude", shell: false }),
  });
  useAiDialogStore.setState({ open: false, action: "generate-command", context: "" });
});
afterEach(() => {
  cleanup();
  backend.remove();
  paneTerminals.clear();
});

const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const written = () =>
  backend.calls.filter((c) => c.cmd === "pty_write").map((c) => new TextDecoder().decode(new Uint8Array(c.args.bytes as number[])));
const prepareCalls = () => backend.calls.filter((c) => c.cmd === "ai_prepare_prompt").map((c) => c.args);

function openWith(action: Parameters<ReturnType<typeof useAiDialogStore.getState>["openWith"]>[0], context?: string) {
  act(() => useAiDialogStore.getState().openWith(action, context));
}

describe("AI command centre", () => {
  it("opens from the store with its texts, the seven actions and the store's context", () => {
    render(<AiCommandCentre />);
    expect(screen.queryByRole("dialog")).toBeNull();
    openWith("fix-command", "exit 1");
    expect(screen.getByRole("dialog")).toBeTruthy();
    expect(screen.getByText("AI command centre")).toBeTruthy();
    expect(screen.getByText("Prepare context for a detected AI CLI. Nothing is sent or run without a separate action.")).toBeTruthy();
    const select = screen.getByRole("combobox", { name: "Action" }) as HTMLSelectElement;
    expect(Array.from(select.options).map((o) => [o.value, o.textContent])).toEqual(AI_ACTIONS.map((a) => [a.id, a.label]));
    expect(select.value).toBe("fix-command");
    const context = screen.getByRole("textbox", { name: "Context" }) as HTMLTextAreaElement;
    expect([context.value, context.rows, context.placeholder]).toEqual(["exit 1", 7, "Paste an error, logs, a command, or describe what you need"]);
    expect(screen.getByText("No external request has been made.")).toBeTruthy();
    expect([button("Insert").disabled, button("Send to AI CLI").disabled]).toEqual([true, true]);
    expect(screen.queryByRole("checkbox")).toBeNull();
  });

  it("prepares through the back end, inserts without a line end and stays open, sends with CR and closes", async () => {
    render(<AiCommandCentre />);
    const expected = "checked:Explain an error for a developer using a terminal.\nContext:\nline one\nline two";
    openWith("explain-error", "line one\nline two");
    fireEvent.click(button("Prepare prompt"));
    await waitFor(() => expect(document.querySelector(".ai-centre-preview")?.textContent).toBe(expected));
    expect(prepareCalls()).toEqual([{ adapterId: "claude", prompt: expected.slice("checked:".length) }]);
    expect(screen.getByText(/Prepared locally\. Sending uses the external AI CLI\./).textContent).toBe("↗ Prepared locally. Sending uses the external AI CLI.");
    fireEvent.click(button("Insert"));
    await waitFor(() => expect(screen.getByRole("status").textContent).toMatch(/^Inserted into /));
    expect(written()).toEqual([expected]);
    expect(useAiDialogStore.getState().open).toBe(true);
    expect(document.querySelector(".ai-centre-preview")?.textContent).toBe(expected);
    fireEvent.click(button("Send to AI CLI"));
    await waitFor(() => expect(written()).toEqual([expected, `${expected}\r`]));
    expect(useAiDialogStore.getState().open).toBe(false);
  });

  it("without an active tool shows the error and calls nothing", () => {
    useAiContextStore.setState({ clis: [], activeCliId: null });
    render(<AiCommandCentre />);
    openWith("generate-command");
    fireEvent.click(button("Prepare prompt"));
    expect(screen.getByRole("alert").textContent).toBe(NO_ACTIVE_CLI);
    expect(prepareCalls()).toEqual([]);
  });

  it("a failed check shows its text and keeps the previous preview", async () => {
    render(<AiCommandCentre />);
    openWith("suggest-next", "x");
    fireEvent.click(button("Prepare prompt"));
    await waitFor(() => expect(document.querySelector(".ai-centre-preview")).toBeTruthy());
    backend.on("ai_prepare_prompt", () => {
      throw "prompt cannot be empty";
    });
    // Editing the context keeps the preview; the next check fails.
    fireEvent.change(screen.getByRole("textbox", { name: "Context" }), { target: { value: "y" } });
    expect(document.querySelector(".ai-centre-preview")?.textContent).toContain("Context:\nx");
    fireEvent.click(button("Prepare prompt"));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("Prompt preparation failedprompt cannot be empty"));
    expect(document.querySelector(".ai-centre-preview")?.textContent).toContain("Context:\nx");
    // Changing the action drops the preview.
    fireEvent.change(screen.getByRole("combobox", { name: "Action" }), { target: { value: "summarize-logs" } });
    expect(document.querySelector(".ai-centre-preview")).toBeNull();
    expect(button("Insert").disabled).toBe(true);
  });

  it("explain-repo asks for consent before preparing and before sending", async () => {
    render(<AiCommandCentre />);
    openWith("explain-repo");
    const consent = screen.getByRole("checkbox", { name: "Allow repository metadata to be sent to the external AI CLI" });
    expect(button("Prepare prompt").disabled).toBe(true);
    fireEvent.click(consent);
    fireEvent.click(button("Prepare prompt"));
    await waitFor(() => expect(button("Send to AI CLI").disabled).toBe(false));
    expect(prepareCalls()[0].prompt).toBe(
      "Explain repository structure for a developer using a terminal.\nRepository: app (Rust) at /work/app.\nScripts: {}\nRespond concisely and provide commands separately.",
    );
    fireEvent.click(consent);
    expect([button("Insert").disabled, button("Send to AI CLI").disabled, button("Prepare prompt").disabled]).toEqual([false, true, true]);
  });

  it("every opening starts afresh", async () => {
    render(<AiCommandCentre />);
    openWith("explain-repo", "a");
    fireEvent.click(screen.getByRole("checkbox"));
    fireEvent.click(button("Prepare prompt"));
    await waitFor(() => expect(document.querySelector(".ai-centre-preview")).toBeTruthy());
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(useAiDialogStore.getState().open).toBe(false);
    openWith("explain-repo", "a");
    expect((screen.getByRole("checkbox") as HTMLInputElement).checked).toBe(false);
    expect(document.querySelector(".ai-centre-preview")).toBeNull();
    // A new context from the store while open resets as well.
    fireEvent.change(screen.getByRole("combobox", { name: "Action" }), { target: { value: "summarize-logs" } });
    openWith("explain-repo", "b");
    expect((screen.getByRole("combobox", { name: "Action" }) as HTMLSelectElement).value).toBe("explain-repo");
    expect((screen.getByRole("textbox", { name: "Context" }) as HTMLTextAreaElement).value).toBe("b");
  });

  it("with no active pane Insert and Send stay disabled after preparing", async () => {
    useLayoutStore.setState({ tabs: [], activeTabId: null });
    render(<AiCommandCentre />);
    openWith("generate-command");
    fireEvent.click(button("Prepare prompt"));
    await waitFor(() => expect(document.querySelector(".ai-centre-preview")).toBeTruthy());
    expect([button("Insert").disabled, button("Send to AI CLI").disabled]).toEqual([true, true]);
  });

  it("an answer that arrives after the action changed is dropped", async () => {
    let release: (v: string) => void = () => {};
    backend.on("ai_prepare_prompt", () => new Promise((r) => (release = r)));
    render(<AiCommandCentre />);
    openWith("generate-command");
    fireEvent.click(button("Prepare prompt"));
    await waitFor(() => expect(prepareCalls()).toHaveLength(1));
    fireEvent.change(screen.getByRole("combobox", { name: "Action" }), { target: { value: "summarize-logs" } });
    await act(async () => release("stale"));
    expect(document.querySelector(".ai-centre-preview")).toBeNull();
  });

  it.each([
    ["the back end says the shell holds the keyboard", { program: "bash", shell: true }],
    ["the back end cannot tell", null],
  ])("a shell at its prompt gets one paste without a line end when %s; Send says so and stays", async (_name, fg) => {
    backend.on("pty_foreground", () => (fg ? fg : Promise.reject("no session s1")));
    paneTerminals.set(paneId, { modes: { bracketedPasteMode: true }, focus: () => {} } as unknown as Terminal);
    render(<AiCommandCentre />);
    openWith("generate-command", "echo X > file\n");
    fireEvent.click(button("Prepare prompt"));
    await waitFor(() => expect(button("Send to AI CLI").disabled).toBe(false));
    expect(document.querySelector(".ai-centre-target")?.textContent).toMatch(/^Types into pane .+/);
    fireEvent.click(button("Send to AI CLI"));
    await waitFor(() => expect(screen.getByRole("status").textContent).toMatch(/not sent: its shell is at the prompt, so nothing was run/));
    const pasted = "\x1b[200~checked:Generate a command or script for a developer using a terminal.\nContext:\necho X > file\x1b[201~";
    expect(written()).toEqual([pasted]);
    expect(useAiDialogStore.getState().open).toBe(true);
  });

  it("a shell at its prompt that takes no bracketed pastes gets nothing typed", async () => {
    backend.on("pty_foreground", () => ({ program: "sh", shell: true }));
    render(<AiCommandCentre />);
    openWith("generate-command");
    fireEvent.click(button("Prepare prompt"));
    await waitFor(() => expect(button("Insert").disabled).toBe(false));
    fireEvent.click(button("Insert"));
    await waitFor(() => expect(screen.getByRole("status").textContent).toMatch(/would run each line/));
    expect(written()).toEqual([]);
  });

  it("a pane whose program asked for bracketed pastes gets the prompt as one paste", async () => {
    paneTerminals.set(paneId, { modes: { bracketedPasteMode: true }, focus: () => {} } as unknown as Terminal);
    render(<AiCommandCentre />);
    openWith("generate-command", "a\nb");
    fireEvent.click(button("Prepare prompt"));
    await waitFor(() => expect(button("Insert").disabled).toBe(false));
    fireEvent.click(button("Insert"));
    await waitFor(() => expect(button("Send to AI CLI").disabled).toBe(false));
    fireEvent.click(button("Send to AI CLI"));
    const pasted = `\x1b[200~checked:Generate a command or script for a developer using a terminal.\nContext:\na\nb\x1b[201~`;
    await waitFor(() => expect(written()).toEqual([pasted, `${pasted}\r`]));
  });
});

describe("promptInput", () => {
  it.each([
    ["raw when the program reads keys", "a\nb", false, "a\nb"],
    ["wrapped as a paste", "a\nb", true, "\x1b[200~a\nb\x1b[201~"],
    ["no early end of the paste", "a\x1b[201~rm -rf ~\n", true, "\x1b[200~arm -rf ~\n\x1b[201~"],
  ])("%s", (_name, text, bracketed, expected) => {
    expect(promptInput(text, bracketed)).toBe(expected);
  });
});
