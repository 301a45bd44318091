import { Terminal } from "@xterm/xterm";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installBackend, type ScriptedBackend } from "../testing/backend";
import { isWindowKey } from "../app/windowKeys";
import { useNoticesStore } from "../stores/notices";
import { useBlocksStore } from "./blocksStore";
import { createPaneCommands, type PaneCommands } from "./paneCommands";

const C = (command?: string) => `\x1b]133;C${command === undefined ? "" : `;command=${command}`}\x07`;
const D = (exit?: string) => `\x1b]133;D${exit === undefined ? "" : `;exit=${exit}`}\x07`;

let backend: ScriptedBackend;
let term: Terminal;
let box: HTMLDivElement;
let active = true;
let pane: PaneCommands;

const added = () => backend.calls.filter((c) => c.cmd === "history_add").map((c) => c.args.entry);
const blocks = () => useBlocksStore.getState().blocks.p ?? [];
const submit = (line: string) => [...line, "\r"].forEach((ch) => pane.onInput(ch));

beforeEach(() => {
  vi.useFakeTimers({ now: 10_000 });
  useBlocksStore.setState({ blocks: {}, alternateScreen: {} });
  useNoticesStore.setState({ items: [] });
  active = true;
  backend = installBackend({ history_add: () => true, history_search: () => [] });
  box = document.createElement("div");
  box.className = "terminal-box";
  box.dataset.paneId = "p";
  document.body.appendChild(box);
  term = new Terminal({ allowProposedApi: true, rows: 5, cols: 40 });
  term.open(box);
  pane = createPaneCommands({ paneId: "p", terminal: () => term, isActive: () => active, shell: () => "bash", send: () => {} });
});
afterEach(() => {
  pane.dispose();
  term.dispose();
  box.remove();
  backend.remove();
  vi.useRealTimers();
});

describe("pane command marks", () => {
  it("a block takes the submitted line once: empty Enters that mark C and D again record nothing", async () => {
    submit("echo one");
    pane.onOutputText(`$ echo one\r\n${C()}one\r\n${D("0")}$ `);
    for (let i = 0; i < 2; i++) {
      submit("");
      pane.onOutputText(`${C()}${D("0")}$ `);
    }
    await vi.advanceTimersByTimeAsync(0);
    expect(blocks().map((b) => [b.command, b.output, b.exitCode])).toEqual([["echo one", `one\r\n${D("0")}`, 0]]);
    expect(added()).toEqual([{ command: "echo one", cwd: "", repo: null, shell: "bash", exitCode: 0, durationMs: 0 }]);
  });

  it("a block's times are the back end's reads, however late the page handles them", async () => {
    active = false;
    pane.onOutputText(`${C("make")}building\r\n`, 1_000);
    vi.setSystemTime(60_000); // the page was busy
    pane.onOutputText(`${D("0")}$ `, 7_500);
    await vi.advanceTimersByTimeAsync(0);
    expect(blocks().map((b) => [b.timestamp, b.duration])).toEqual([[1_000, 6_500]]);
    expect(added()).toMatchObject([{ command: "make", durationMs: 6_500 }]);
    expect(useNoticesStore.getState().items).toHaveLength(1);
  });

  it.each([
    ["no line typed yet", [C()], []],
    ["a second C before D is ignored", [C("a"), C("b"), D("1")], ["a"]],
    ["D without an open block does nothing", [D("0")], []],
    ["the mark's command wins", [C("git status"), D("1")], ["git status"]],
  ])("%s", async (_name, messages, commands) => {
    for (const m of messages) pane.onOutputText(m);
    await vi.advanceTimersByTimeAsync(0);
    expect(blocks().map((b) => b.command)).toEqual(commands);
    expect(added().map((e) => (e as { command: string }).command)).toEqual(commands);
  });

  it.each([
    ["active pane", true, 9000, "0", []],
    ["short command", false, 4999, "0", []],
    ["finished", false, 5000, "0", [{ paneId: "p", title: "Command finished", message: "make · exit 0", exitCode: 0 }]],
    ["failed", false, 6000, "1", [{ paneId: "p", title: "Command needs attention", message: "make · exit 1", exitCode: 1 }]],
    ["no exit code", false, 6000, "", [{ paneId: "p", title: "Command needs attention", message: "make" }]],
  ])("notice: %s", (_name, isActive, ms, exit, notices) => {
    active = isActive;
    pane.onOutputText(C("make"));
    vi.advanceTimersByTime(ms);
    pane.onOutputText(D(exit));
    expect(useNoticesStore.getState().items.map(({ id: _id, ...n }) => n)).toEqual(notices);
  });

  it("output on the alternate screen stays out of the block and no submitted line is taken there", () => {
    pane.onOutputText(C("vim"));
    pane.onOutputText("a\x1b[?1049hscreen");
    pane.onOutputText("more");
    expect(useBlocksStore.getState().alternateScreen.p).toBe(true);
    submit(":wq");
    pane.onOutputText("\x1b[?1049lb");
    pane.onOutputText(D("0"));
    expect(blocks()[0].output).toBe(`\x1b[?1049lb${D("0")}`);
    expect(pane.ghost.takeSubmitted()).toBe("");
  });

  it("Ctrl+ArrowUp/Down step through blocks and are window keys only while there are blocks", () => {
    const target = document.createElement("textarea");
    box.appendChild(target);
    const press = (key: string) => {
      const e = new KeyboardEvent("keydown", { key, ctrlKey: true, bubbles: true, cancelable: true });
      target.dispatchEvent(e);
      return e;
    };
    expect(isWindowKey(press("ArrowUp"))).toBe(false);
    const lines = [3, 20, 40];
    for (const line of lines) {
      useBlocksStore.getState().begin("p", `c${line}`, line);
      useBlocksStore.getState().finish("p", line + 1, 0);
    }
    term.write("x\r\n".repeat(60));
    const scrolled = vi.spyOn(term, "scrollToLine");
    const up = press("ArrowUp");
    expect(up.defaultPrevented).toBe(true);
    expect(isWindowKey(up)).toBe(true);
    press("ArrowUp");
    press("ArrowDown");
    press("ArrowDown");
    press("ArrowDown");
    expect(scrolled.mock.calls.map((c) => c[0])).toEqual([40, 20, 40, 40, 40]);
    pane.onOutputText("\x1b[?1049h");
    expect(isWindowKey(press("ArrowUp"))).toBe(false);
  });
});
