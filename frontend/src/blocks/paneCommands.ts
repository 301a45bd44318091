import type { IDisposable, Terminal } from "@xterm/xterm";
import { invoke } from "../shell";
import { registerWindowKeys } from "../app/windowKeys";
import { useNoticesStore } from "../stores/notices";
import { GhostCompletion } from "../completion/ghost";
import { markFrom, Osc133Parser, type MarkEvent } from "./osc133";
import { createStreamDecoder } from "../terminal/utf8";
import { BlockCursor } from "./navigation";
import { CommandLineReader } from "./commandLine";
import { hasOpenBlock, useBlocksStore, type CommandBlock } from "./blocksStore";
import { paneCommandSettled, readPaneCwd, recordedPaneCwd, repoRootOf } from "../layout/paneCwd";

// One pane's command marks, blocks, block stepping and ghost completion. The
// pane feeds it decoded output, typed data and its own keys; block stepping is
// a window key, so the widget never sends it to the shell. Blocks open and
// close as the output arrives; a command-start mark names its command, or the
// command is read from the widget when it draws that mark, and the block is
// recorded once both are in.

export const NOTICE_AFTER_MS = 5000;

export type PaneCommandsHost = {
  paneId: string;
  terminal: () => Terminal | undefined;
  isActive: () => boolean;
  /** The shell the pane runs, as its history entries name it. */
  shell: () => string;
  /** Types into this pane's own session. */
  send: (text: string) => void;
};

export type PaneCommands = {
  /** Output as the session sent it; `readAt` is when the back end read it (Unix ms), else now. */
  onOutput: (bytes: Uint8Array, readAt?: number) => void;
  onInput: (data: string) => void;
  /** Text that reached the pane's session another way (inserted, pasted, broadcast). */
  onSent: (text: string) => void;
  /** Reads the commands from the pane's widget, from before its first output on. */
  attach: (term: Terminal) => IDisposable;
  readonly ghost: GhostCompletion;
  readonly alternateScreen: boolean;
  /** The widget's key rule: false keeps the key from the shell. */
  onPaneKey: (event: KeyboardEvent) => boolean;
  stepBlocks: (event: KeyboardEvent) => void;
  hasBlockSteps: () => boolean;
  /** What the shell's marks last said: at its prompt, running a command, or nothing yet. */
  readonly shellState: ShellState;
  dispose: () => void;
};

export type ShellState = "unknown" | "prompt" | "running";

function cursorLine(term: Terminal | undefined): number {
  const buffer = term?.buffer.active;
  return buffer ? buffer.baseY + buffer.cursorY : 0;
}

// The entry names the folder the command left the pane in, and its
// repository, so that completion ranks what was run here first.
async function addHistory(host: PaneCommandsHost, block: CommandBlock) {
  const cwd = (await readPaneCwd(host.paneId)) ?? recordedPaneCwd(host.paneId);
  const repo = cwd ? await repoRootOf(cwd) : null;
  await invoke("history_add", {
    entry: {
      command: block.command,
      cwd: cwd ?? "",
      repo,
      shell: host.shell(),
      exitCode: block.exitCode ?? null,
      durationMs: block.duration ?? null,
    },
  }).catch(() => {});
  paneCommandSettled(host.paneId);
}

// Entries go out one after another, so they keep the order the commands ran in.
function recordFinished(host: PaneCommandsHost, block: CommandBlock, history: { last: Promise<void> }) {
  history.last = history.last.then(() => addHistory(host, block));
  if (host.isActive() || (block.duration ?? 0) < NOTICE_AFTER_MS) return;
  const known = block.exitCode !== undefined;
  useNoticesStore.getState().add({
    paneId: host.paneId,
    title: block.exitCode === 0 ? "Command finished" : "Command needs attention",
    message: known ? `${block.command} · exit ${block.exitCode}` : block.command,
    ...(known ? { exitCode: block.exitCode } : {}),
  });
}

const isStepKey = (e: KeyboardEvent) => e.ctrlKey && (e.key === "ArrowUp" || e.key === "ArrowDown");

export function createPaneCommands(host: PaneCommandsHost): PaneCommands {
  const { paneId } = host;
  const parser = new Osc133Parser();
  const cursor = new BlockCursor();
  const ghost = new GhostCompletion({
    alternateScreen: () => parser.alternateScreen,
    send: host.send,
    cwd: () => recordedPaneCwd(paneId),
  });
  const blocks = useBlocksStore.getState;

  // Per command-start mark as the parser saw it, in order: the block that
  // waits for the widget to show its command, or null.
  const starts: (string | null)[] = [];
  // Blocks waiting for their command, and whether they have finished meanwhile.
  const waiting = new Map<string, { finished: boolean }>();
  const history = { last: Promise.resolve() };
  const reader = new CommandLineReader((command) => {
    const id = starts.shift();
    if (!id) return;
    const finished = waiting.get(id)?.finished ?? false;
    waiting.delete(id);
    if (!command) {
      blocks().discard(paneId, id);
      return;
    }
    blocks().setCommand(paneId, id, command);
    const block = blocks().blocks[paneId]?.find((b) => b.id === id);
    if (finished && block) recordFinished(host, block, history);
  });
  let shellState: ShellState = "unknown";
  let cwdAsked = false;

  const handle = (event: MarkEvent, line: number, at: number) => {
    shellState = event.kind === "command-start" ? "running" : "prompt";
    if (event.kind === "command-start") {
      // A second C without a D between them is ignored; a mark that names its
      // command needs no reading.
      const open = hasOpenBlock(paneId);
      const named = event.command;
      if (open || named) {
        if (!open && named) blocks().begin(paneId, named, line, at);
        starts.push(null);
        return;
      }
      const block = blocks().begin(paneId, "", line, at);
      waiting.set(block.id, { finished: false });
      starts.push(block.id);
    } else if (event.kind === "command-end") {
      const done = blocks().finish(paneId, line, event.exitCode, at);
      if (!done) return;
      const wait = waiting.get(done.id);
      if (wait) wait.finished = true;
      else recordFinished(host, done, history);
    } else if (event.kind === "prompt-start") {
      ghost.reset();
      // The first prompt says where the pane really started (a restored
      // folder may be gone), before any command ends.
      if (!cwdAsked) void readPaneCwd(paneId);
      cwdAsked = true;
    }
  };

  let decode = createStreamDecoder();
  let decoded = false;
  const gathering = () => !parser.alternateScreen && hasOpenBlock(paneId);

  const hasBlockSteps = () => !parser.alternateScreen && (blocks().blocks[paneId]?.length ?? 0) > 0;

  const commands: PaneCommands = {
    ghost,
    get alternateScreen() {
      return parser.alternateScreen;
    },
    get shellState() {
      return shellState;
    },
    onOutput: (bytes, readAt) => {
      // Output that holds no mark leaves the screen as it is: it is read as
      // text only while a block gathers it, else at most its end, where a
      // mark may begin. A skipped message starts the decoder afresh, as a
      // character it cut belongs to no block.
      const readFrom = parser.carry || gathering() ? 0 : markFrom(bytes);
      if (readFrom !== 0) {
        if (decoded) decode = createStreamDecoder();
        decoded = false;
        if (readFrom > 0) parser.push(String.fromCharCode(...bytes.subarray(readFrom)));
        return;
      }
      decoded = true;
      const text = decode(bytes);
      const wasAlternate = parser.alternateScreen;
      const events = parser.push(text);
      if (parser.alternateScreen && !wasAlternate) ghost.reset();
      const store = blocks();
      store.setAlternateScreen(paneId, parser.alternateScreen);
      const collect = !parser.alternateScreen;
      if (events.length === 0) {
        if (collect) store.appendOutput(paneId, text);
        return;
      }
      // A quick command's output often shares one message with both of its
      // marks: the text up to each mark belongs to the block open before it.
      const line = cursorLine(host.terminal());
      // A block's times are the back end's reads, so a busy page does not shorten it.
      const at = readAt ?? Date.now();
      let from = 0;
      for (const e of events) {
        if (collect && e.at > from) store.appendOutput(paneId, text.slice(from, e.at));
        from = Math.max(from, e.at);
        handle(e, line, at);
      }
      if (collect && from < text.length) store.appendOutput(paneId, text.slice(from));
    },
    onInput: (data) => {
      ghost.onData(data);
      reader.sent(data);
    },
    onSent: (text) => reader.sent(text),
    attach: (term) => {
      const reading = reader.attach(term);
      const following = ghost.attach(term);
      return {
        dispose: () => {
          following.dispose();
          reading.dispose();
        },
      };
    },
    hasBlockSteps,
    stepBlocks: (event) => {
      const list = blocks().blocks[paneId];
      if (!list || !hasBlockSteps()) return;
      const at = cursor.step(event.key === "ArrowUp" ? "up" : "down", list.length);
      if (at !== null) host.terminal()?.scrollToLine(list[at].outputStart);
    },
    onPaneKey: (event) => event.type !== "keydown" || !ghost.onKeyDown(event),
    dispose: () => {
      ghost.dispose();
      reader.dispose();
      if (live.get(paneId) === commands) live.delete(paneId);
    },
  };
  live.set(paneId, commands);
  installKeys();
  return commands;
}

// Panes by id, for the window-wide key listener.
const live = new Map<string, PaneCommands>();

/** What shell integration says of a pane's shell ("unknown" without marks). */
export function paneShellState(paneId: string): ShellState {
  return live.get(paneId)?.shellState ?? "unknown";
}

function paneOfEvent(event: KeyboardEvent): PaneCommands | undefined {
  const target = event.target as Element | null;
  const id = target?.closest?.(".terminal-box[data-pane-id]")?.getAttribute("data-pane-id");
  return id ? live.get(id) : undefined;
}

let keysInstalled = false;
function installKeys() {
  if (keysInstalled) return;
  keysInstalled = true;
  registerWindowKeys(
    (e) => e.type === "keydown" && isStepKey(e) && !!paneOfEvent(e)?.hasBlockSteps(),
    (e) => paneOfEvent(e)?.stepBlocks(e),
  );
}
