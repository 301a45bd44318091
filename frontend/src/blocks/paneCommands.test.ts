import { Terminal } from "@xterm/xterm";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installBackend, type ScriptedBackend } from "../testing/backend";
import { isWindowKey } from "../app/windowKeys";
import { useNoticesStore } from "../stores/notices";
import { useBlocksStore } from "./blocksStore";
import { createPaneCommands, type PaneCommands } from "./paneCommands";

const C = (command?: string) => `\x1b]133;C${command === undefined ? "" : `;command=${command}`}\x07`;
const D = (exit?: string) => `\x1b]133;D${exit === undefined ? "" : `;exit=${exit}`}\x07`;
// What the bash integration prints for each prompt: A, the prompt text, then B where the line begins.
const PROMPT = "\x1b]133;A\x07$ \x1b]133;B\x07";

let backend: ScriptedBackend;
let term: Terminal;
let box: HTMLDivElement;
let active = true;
let pane: PaneCommands;
let reading: { dispose(): void };

const added = () => backend.calls.filter((c) => c.cmd === "history_add").map((c) => c.args.entry);
const blocks = () => useBlocksStore.getState().blocks.p ?? [];
const commands = () => added().map((e) => (e as { command: string }).command);
const bytes = (text: string) => new TextEncoder().encode(text);
// Output reaches the mark parser, then the widget, as in the pane.
async function out(text: string) {
  pane.onOutput(bytes(text));
  term.write(text);
  await vi.advanceTimersByTimeAsync(0);
}
// Keys reach the pane, then the shell, which echoes what it draws for them.
async function key(data: string, echo = data) {
  pane.onInput(data);
  await vi.advanceTimersByTimeAsync(0);
  await out(echo);
}
const typeKeys = async (text: string) => {
  for (const ch of text) await key(ch);
};
// Enter, and the shell runs the command: its marks around the output, then the next prompt.
const enter = (output = "", exit = "0") => key("\r", `\r\n${C()}${output}${D(exit)}${PROMPT}`);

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
  term = new Terminal({ allowProposedApi: true, rows: 8, cols: 60 });
  term.open(box);
  pane = createPaneCommands({ paneId: "p", terminal: () => term, isActive: () => active, shell: () => "bash", send: () => {} });
  reading = pane.attach(term);
});
afterEach(() => {
  reading.dispose();
  pane.dispose();
  term.dispose();
  box.remove();
  backend.remove();
  vi.useRealTimers();
});

// What bash 5.2 with the integration loaded sent and got, recorded on a
// 60-column terminal at the prompt "$ ": each step is the pane's output
// ("out"), keys typed into the pane ("keys") or text written into it from
// elsewhere ("sent"); then the commands its blocks and history entries get.
// A line the history leaves out (HISTCONTROL=ignoreboth) has no name in its
// C mark and is read from the screen.
const RECORDED: [string, ["out" | "keys" | "sent", string][], string[]][] = [
  [
    "typed",
    [
      ["out", "\x1b]133;A\x07\x1b[?2004h$ \x1b]133;B\x07"],
      ["keys", "echo one\r"],
      ["out", "echo one\r\n\x1b[?2004l\r\x1b]133;C;command=echo one\x07one\r\n\x1b]133;D;exit=0\x07\x1b]133;A\x07\x1b[?2004h$ \x1b]133;B\x07"],
    ],
    ["echo one"],
  ],
  [
    "left out of the history (a space before it)",
    [
      ["out", "\x1b]133;A\x07\x1b[?2004h$ \x1b]133;B\x07"],
      ["keys", "HISTCONTROL=ignoreboth\r"],
      ["out", "HISTCONTROL=ignoreboth\r\n\x1b[?2004l\r\x1b]133;C;command=HISTCONTROL=ignoreboth\x07\x1b]133;D;exit=0\x07\x1b]133;A\x07\x1b[?2004h$ \x1b]133;B\x07"],
      ["keys", " echo hidden\r"],
      ["out", " echo hidden\r\n\x1b[?2004l\r\x1b]133;C\x07hidden\r\n\x1b]133;D;exit=0\x07\x1b]133;A\x07\x1b[?2004h$ \x1b]133;B\x07"],
    ],
    ["HISTCONTROL=ignoreboth", "echo hidden"],
  ],
  [
    "a repeat the history left out",
    [
      ["out", "\x1b]133;A\x07\x1b[?2004h$ \x1b]133;B\x07"],
      ["keys", "HISTCONTROL=ignoreboth\r"],
      ["out", "HISTCONTROL=ignoreboth\r\n\x1b[?2004l\r\x1b]133;C;command=HISTCONTROL=ignoreboth\x07\x1b]133;D;exit=0\x07\x1b]133;A\x07\x1b[?2004h$ \x1b]133;B\x07"],
      ["keys", "echo one\r"],
      ["out", "echo one\r\n\x1b[?2004l\r\x1b]133;C;command=echo one\x07one\r\n\x1b]133;D;exit=0\x07\x1b]133;A\x07\x1b[?2004h$ \x1b]133;B\x07"],
      ["keys", "echo one\r"],
      ["out", "echo one\r\n\x1b[?2004l\r\x1b]133;C\x07one\r\n\x1b]133;D;exit=0\x07\x1b]133;A\x07\x1b[?2004h$ \x1b]133;B\x07"],
    ],
    ["HISTCONTROL=ignoreboth", "echo one", "echo one"],
  ],
  [
    "after a job notice",
    [
      ["out", "\x1b]133;A\x07\x1b[?2004h$ \x1b]133;B\x07"],
      ["keys", "HISTCONTROL=ignoreboth\r"],
      ["out", "HISTCONTROL=ignoreboth\r\n\x1b[?2004l\r\x1b]133;C;command=HISTCONTROL=ignoreboth\x07\x1b]133;D;exit=0\x07\x1b]133;A\x07\x1b[?2004h$ \x1b]133;B\x07"],
      ["keys", "sleep 30 &\r"],
      ["out", "sleep 30 &\r\n\x1b[?2004l\r\x1b]133;C;command=sleep 30 &\x07[1] 24025\r\n\x1b]133;D;exit=0\x07\x1b]133;A\x07\x1b[?2004h$ \x1b]133;B\x07"],
      ["keys", "kill -STOP %1\r"],
      ["out", "kill -STOP %1\r\n\x1b[?2004l\r\x1b]133;C;command=kill -STOP %251\x07\x1b]133;D;exit=0\x07\x1b]133;A\x07\x1b[?2004h$ \x1b]133;B\x07"],
      ["keys", "\r"],
      ["out", "\r\n\x1b[?2004l\r\x1b]133;A\x07\r\n[1]+  Stopped                 sleep 30\r\n\x1b[?2004h$ \x1b]133;B\x07"],
      ["keys", " kill %1 2>/dev/null; clear\r"],
      ["out", " kill %1 2>/dev/null; clear\r\n\x1b[?2004l\r\x1b]133;C\x07[1]+  Terminated              sleep 30\r\n\x1b[H\x1b[2J\x1b[3J\x1b]133;D;exit=0\x07\x1b]133;A\x07\x1b[?2004h$ \x1b]133;B\x07"],
      ["keys", "\r"],
      ["out", "\r\n\x1b[?2004l\r\x1b]133;A\x07\x1b[?2004h$ \x1b]133;B\x07"],
      ["keys", "echo next\r"],
      ["out", "echo next\r\n\x1b[?2004l\r\x1b]133;C;command=echo next\x07next\r\n\x1b]133;D;exit=0\x07\x1b]133;A\x07\x1b[?2004h$ \x1b]133;B\x07"],
    ],
    ["HISTCONTROL=ignoreboth", "sleep 30 &", "kill -STOP %1", "kill %1 2>/dev/null; clear", "echo next"],
  ],
  [
    "given up with Ctrl+C",
    [
      ["out", "\x1b]133;A\x07\x1b[?2004h$ \x1b]133;B\x07"],
      ["keys", "echo never-ran"],
      ["out", "echo never-ran"],
      ["keys", "\x03"],
      ["out", "^C\x1b[?2004l\r\x1b[?2004h\x1b[?2004l\r\r\n\x1b]133;A\x07\x1b[?2004h$ \x1b]133;B\x07"],
      ["keys", "echo after\r"],
      ["out", "echo after\r\n\x1b[?2004l\r\x1b]133;C;command=echo after\x07after\r\n\x1b]133;D;exit=0\x07\x1b]133;A\x07\x1b[?2004h$ \x1b]133;B\x07"],
    ],
    ["echo after"],
  ],
  [
    "inserted on two lines and given up with Ctrl+C",
    [
      ["out", "\x1b]133;A\x07\x1b[?2004h$ \x1b]133;B\x07"],
      ["sent", "\x1b[200~echo one\necho two\x1b[201~"],
      ["out", "\x1b[7mecho one\x1b[27m\r\n\r\x1b[7mecho two\x1b[27m"],
      ["keys", "\x03"],
      ["out", "^C\x1b[?2004l\r\x1b[?2004h\x1b[?2004l\r\r\n\x1b]133;A\x07\x1b[?2004h$ \x1b]133;B\x07"],
    ],
    [],
  ],
  [
    "pasted on two lines and run",
    [
      ["out", "\x1b]133;A\x07\x1b[?2004h$ \x1b]133;B\x07"],
      ["sent", "\x1b[200~echo p1\necho p2\x1b[201~"],
      ["out", "\x1b[7mecho p1\x1b[27m\r\n\r\x1b[7mecho p2\x1b[27m"],
      ["keys", "\r"],
      ["out", "\x1b[A\r\x1b[C\x1b[Cecho p1\r\n\recho p2\r\n\x1b[?2004l\r\x1b]133;C;command=echo p1\x07p1\r\n\x1b]133;D;exit=0\x07\x1b]133;C;command=echo p2\x07p2\r\n\x1b]133;D;exit=0\x07\x1b]133;A\x07\x1b[?2004h$ \x1b]133;B\x07"],
    ],
    ["echo p1", "echo p2"],
  ],
  [
    "left out, after clearing the screen with Ctrl+L",
    [
      ["out", "\x1b]133;A\x07\x1b[?2004h$ \x1b]133;B\x07"],
      ["keys", "HISTCONTROL=ignoreboth\r"],
      ["out", "HISTCONTROL=ignoreboth\r\n\x1b[?2004l\r\x1b]133;C;command=HISTCONTROL=ignoreboth\x07\x1b]133;D;exit=0\x07\x1b]133;A\x07\x1b[?2004h$ \x1b]133;B\x07"],
      ["keys", " echo top"],
      ["out", " echo top"],
      ["keys", "\x0c"],
      ["out", "\x1b[H\x1b[2J$ \x1b]133;B\x07 echo top"],
      ["keys", "\r"],
      ["out", "\r\n\x1b[?2004l\r\x1b]133;C\x07top\r\n\x1b]133;D;exit=0\x07\x1b]133;A\x07\x1b[?2004h$ \x1b]133;B\x07"],
    ],
    ["HISTCONTROL=ignoreboth", "echo top"],
  ],
  [
    "left out, found by a reverse search",
    [
      ["out", "\x1b]133;A\x07\x1b[?2004h$ \x1b]133;B\x07"],
      ["keys", "HISTCONTROL=ignoreboth\r"],
      ["out", "HISTCONTROL=ignoreboth\r\n\x1b[?2004l\r\x1b]133;C;command=HISTCONTROL=ignoreboth\x07\x1b]133;D;exit=0\x07\x1b]133;A\x07\x1b[?2004h$ \x1b]133;B\x07"],
      ["keys", "echo alpha\r"],
      ["out", "echo alpha\r\n\x1b[?2004l\r\x1b]133;C;command=echo alpha\x07alpha\r\n\x1b]133;D;exit=0\x07\x1b]133;A\x07\x1b[?2004h$ \x1b]133;B\x07"],
      ["keys", "\x12alp"],
      ["out", "\r(reverse-i-search)`': \x08\x08\x08a': echo alph\x1b[7ma\x1b[27m\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08l': echo \x1b[7mal\x1b[27mpha\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08p': echo \x1b[7malp\x1b[27mha\x08\x08\x08\x08\x08"],
      ["keys", "\r"],
      ["out", "\r\x1b[23P$ \x1b]133;B\x07echo alpha\x08\x08\x08\x08\x08\r\n\x1b[?2004l\r\x1b]133;C\x07alpha\r\n\x1b]133;D;exit=0\x07\x1b]133;A\x07\x1b[?2004h$ \x1b]133;B\x07"],
    ],
    ["HISTCONTROL=ignoreboth", "echo alpha", "echo alpha"],
  ],
  [
    "left out, wrapped over three rows",
    [
      ["out", "\x1b]133;A\x07\x1b[?2004h$ \x1b]133;B\x07"],
      ["keys", "HISTCONTROL=ignoreboth\r"],
      ["out", "HISTCONTROL=ignoreboth\r\n\x1b[?2004l\r\x1b]133;C;command=HISTCONTROL=ignoreboth\x07\x1b]133;D;exit=0\x07\x1b]133;A\x07\x1b[?2004h$ \x1b]133;B\x07"],
      ["keys", " echo xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\r"],
      ["out", " echo xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\r\n\x1b[?2004l\r\x1b]133;C\x07xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\r\n\x1b]133;D;exit=0\x07\x1b]133;A\x07\x1b[?2004h$ \x1b]133;B\x07"],
    ],
    ["HISTCONTROL=ignoreboth", "echo xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"],
  ],
];

describe("pane command marks", () => {
  it.each(RECORDED)("bash: %s", async (_name, steps, entries) => {
    for (const [kind, text] of steps) {
      if (kind === "out") await out(text);
      else if (kind === "keys") pane.onInput(text);
      else pane.onSent(text);
      await vi.advanceTimersByTimeAsync(0);
    }
    expect(commands()).toEqual(entries);
    expect(blocks().map((b) => b.command)).toEqual(entries);
  });

  // The line as the user gives it, to a shell whose C marks name nothing.
  it.each<[string, () => Promise<void>, string[]]>([
    ["typed", () => typeKeys("echo one").then(() => enter("one\r\n")), ["echo one"]],
    ["empty Enters record nothing", () => enter().then(() => enter()), []],
    [
      "recalled with ArrowUp",
      async () => {
        await typeKeys("echo one");
        await enter("one\r\n");
        await key("\x1b[A", "echo one");
        await enter("one\r\n");
      },
      ["echo one", "echo one"],
    ],
    [
      "edited in the middle",
      async () => {
        await typeKeys("echo bta");
        await key("\x1b[D", "\b");
        await key("\x1b[D", "\b");
        await key("e", "eta\b\b");
        await enter("beta\r\n");
      },
      ["echo beta"],
    ],
    [
      // A shell that marks C and D for a line given up (as bash's prompt command did).
      "given up with Ctrl+C, marked as run before the next prompt",
      async () => {
        await typeKeys("echo never-ran");
        await key("\x03", `^C\r\n${C()}${D("130")}${PROMPT}`);
        await typeKeys("echo after");
        await enter("after\r\n");
      },
      ["echo after"],
    ],
    [
      "inserted on two lines as one paste, then given up with Ctrl+C",
      async () => {
        pane.onSent("\x1b[200~echo one\necho two\x1b[201~");
        await out("echo one\r\necho two");
        await key("\x03", `^C\r\n${C()}${D("130")}${PROMPT}`);
      },
      [],
    ],
    [
      "Ctrl+C after Enter stops the command, which keeps its block",
      async () => {
        await typeKeys("sleep 9");
        pane.onInput("\r");
        pane.onInput("\x03");
        await out(`\r\n${C()}^C\r\n${D("130")}${PROMPT}`);
      },
      ["sleep 9"],
    ],
    [
      "typed while the previous command ran",
      async () => {
        await typeKeys("sleep 1");
        await key("\r", `\r\n${C()}`);
        pane.onInput("l");
        pane.onInput("s");
        pane.onInput("\r");
        await out(`${D("0")}${PROMPT}ls\r\n${C()}a b\r\n${D("0")}${PROMPT}`);
      },
      ["sleep 1", "ls"],
    ],
    [
      "typed while the previous command ran, whose next prompt differs",
      async () => {
        await typeKeys("cd /tmp");
        await key("\r", `\r\n${C()}`);
        for (const ch of "ls\r") pane.onInput(ch);
        await out(`${D("0")}\x1b]133;A\x07/tmp$ \x1b]133;B\x07ls\r\n${C()}a b\r\n${D("0")}${PROMPT}`);
      },
      ["cd /tmp", "ls"],
    ],
    [
      "after a notice printed between the prompt's A and B",
      async () => {
        await typeKeys("true");
        await key("\r", `\r\n${C()}${D("0")}\x1b]133;A\x07\r\n[1]+  Killed   python3 -m http.server 8123\r\n$ \x1b]133;B\x07`);
        await typeKeys("kill %1 2>/dev/null; clear");
        await enter("\x1b[H\x1b[2J\x1b[3J");
      },
      ["true", "kill %1 2>/dev/null; clear"],
    ],
    [
      "run again from the tray",
      async () => {
        pane.onSent("make\r");
        await out(`make\r\n${C()}${D("2")}${PROMPT}`);
      },
      ["make"],
    ],
  ])("%s", async (_name, steps, entries) => {
    await out(PROMPT);
    await steps();
    expect(commands()).toEqual(entries);
    expect(blocks().map((b) => b.command)).toEqual(entries);
  });

  it("a command run before the first prompt mark opens no block", async () => {
    await typeKeys("source x");
    await key("\r", `\r\n${C()}${D("0")}${PROMPT}`);
    expect(blocks()).toEqual([]);
    expect(added()).toEqual([]);
  });

  it("a line typed with the script's source line, before any prompt mark, keeps only its command", async () => {
    for (const ch of "source x\recho hi\r") pane.onInput(ch);
    await out(`source x\r\n${PROMPT}echo hi\r\n${C()}hi\r\n${D("0")}${PROMPT}`);
    expect(commands()).toEqual(["echo hi"]);
  });

  it("a line begun before the first prompt and ended after it keeps only its command", async () => {
    for (const ch of "source x\rec") pane.onInput(ch);
    await out(`source x\r\n${PROMPT}ec`);
    for (const ch of "ho hi") await key(ch);
    await enter("hi\r\n");
    expect(commands()).toEqual(["echo hi"]);
  });

  it("a block gathers characters cut between messages whole, and output before it is skipped without leaking in", async () => {
    const e = bytes("é");
    // Before any block: text without an escape is not read, a cut character included.
    pane.onOutput(Uint8Array.from([...bytes("before "), e[0]]));
    pane.onOutput(Uint8Array.from([e[1], ...bytes(`${C("make")}caf`), e[0]]));
    pane.onOutput(Uint8Array.from([e[1], ...bytes(" ok\r\n")]));
    pane.onOutput(bytes(`${D("0")}$ `));
    expect(blocks().map((b) => b.output)).toEqual([`café ok\r\n${D("0")}`]);
  });

  it("a mark cut after its ESC, at the end of coloured output, still opens its block", () => {
    pane.onOutput(bytes("\x1b[31mred\x1b[0m\x1b"));
    pane.onOutput(bytes(`${C("make").slice(1)}out\r\n`));
    expect(blocks().map((b) => b.command)).toEqual(["make"]);
  });

  it("a block is recorded once the widget has shown its command, also when it ended before", async () => {
    await out(PROMPT);
    pane.onInput("l");
    await vi.advanceTimersByTimeAsync(0);
    const shell = "ls\r\n" + C() + "one\r\n" + D("0") + PROMPT;
    pane.onOutput(bytes(shell));
    expect(blocks().map((b) => [b.command, b.exitCode])).toEqual([["", 0]]);
    expect(added()).toEqual([]);
    term.write(shell);
    await vi.advanceTimersByTimeAsync(0);
    expect(blocks().map((b) => [b.command, b.output])).toEqual([["ls", `one\r\n${D("0")}`]]);
    expect(added()).toEqual([{ command: "ls", cwd: "", repo: null, shell: "bash", exitCode: 0, durationMs: 0 }]);
  });

  it("a prompt mark, entering the alternate screen and Ctrl+C start the typed line afresh", async () => {
    await out(PROMPT);
    await typeKeys("ab");
    await out(PROMPT);
    expect(pane.ghost.typedLine).toBe("");
    await typeKeys("cd");
    await out("\x1b[?1049h");
    expect(pane.ghost.typedLine).toBe("");
  });

  it("a block's times are the back end's reads, however late the page handles them", async () => {
    active = false;
    pane.onOutput(bytes(`${C("make")}building\r\n`), 1_000);
    vi.setSystemTime(60_000); // the page was busy
    pane.onOutput(bytes(`${D("0")}$ `), 7_500);
    await vi.advanceTimersByTimeAsync(0);
    expect(blocks().map((b) => [b.timestamp, b.duration])).toEqual([[1_000, 6_500]]);
    expect(added()).toMatchObject([{ command: "make", durationMs: 6_500 }]);
    expect(useNoticesStore.getState().items).toHaveLength(1);
  });

  it.each([
    ["no prompt seen", [C()], []],
    ["a second C before D is ignored", [C("a"), C("b"), D("1")], ["a"]],
    ["D without an open block does nothing", [D("0")], []],
    ["the mark's command wins", [C("git status"), D("1")], ["git status"]],
  ])("%s", async (_name, messages, entries) => {
    for (const m of messages) await out(m);
    expect(blocks().map((b) => b.command)).toEqual(entries);
    expect(commands()).toEqual(entries);
  });

  it.each([
    ["active pane", true, 9000, "0", []],
    ["short command", false, 4999, "0", []],
    ["finished", false, 5000, "0", [{ paneId: "p", title: "Command finished", message: "make · exit 0", exitCode: 0 }]],
    ["failed", false, 6000, "1", [{ paneId: "p", title: "Command needs attention", message: "make · exit 1", exitCode: 1 }]],
    ["no exit code", false, 6000, "", [{ paneId: "p", title: "Command needs attention", message: "make" }]],
  ])("notice: %s", (_name, isActive, ms, exit, notices) => {
    active = isActive;
    pane.onOutput(bytes(C("make")));
    vi.advanceTimersByTime(ms);
    pane.onOutput(bytes(D(exit)));
    expect(useNoticesStore.getState().items.map(({ id: _id, ...n }) => n)).toEqual(notices);
  });

  it("output and keys on the alternate screen stay out of the block and the history", async () => {
    await out(PROMPT);
    await typeKeys("vim");
    await key("\r", `\r\n${C()}`);
    await out("a\x1b[?1049hscreen");
    await out("more");
    expect(useBlocksStore.getState().alternateScreen.p).toBe(true);
    await typeKeys(":wq");
    pane.onInput("\r");
    await out("\x1b[?1049lb");
    await out(D("0") + PROMPT);
    expect(blocks().map((b) => [b.command, b.output])).toEqual([["vim", `\x1b[?1049lb${D("0")}`]]);
    expect(commands()).toEqual(["vim"]);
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
    pane.onOutput(bytes("\x1b[?1049h"));
    expect(isWindowKey(press("ArrowUp"))).toBe(false);
  });
});
