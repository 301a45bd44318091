import { create } from "zustand";
import { randomId } from "../stores/ids";

export const MAX_BLOCKS_PER_PANE = 500;
export const MAX_BLOCK_OUTPUT = 1_000_000;

export type CommandBlock = {
  id: string;
  paneId: string;
  command: string;
  cwd: string;
  outputStart: number;
  timestamp: number;
  collapsed: boolean;
  output: string;
  outputEnd?: number;
  duration?: number;
  exitCode?: number;
};

export type BlocksState = {
  blocks: Record<string, CommandBlock[]>;
  alternateScreen: Record<string, boolean>;
  /** `at`: when the command started (Unix ms), now by default. */
  begin: (paneId: string, command: string, startLine: number, at?: number) => CommandBlock;
  appendOutput: (paneId: string, text: string) => void;
  /** `endedAt`: when the command ended (Unix ms), now by default. */
  finish: (paneId: string, endLine: number, exitCode?: number, endedAt?: number) => CommandBlock | undefined;
  /** Gives a block the command the terminal showed for it. */
  setCommand: (paneId: string, blockId: string, command: string) => void;
  /** Drops a block that turned out to run no command. */
  discard: (paneId: string, blockId: string) => void;
  toggleCollapsed: (paneId: string, blockId: string) => void;
  setAlternateScreen: (paneId: string, flag: boolean) => void;
};

const isOpen = (b: CommandBlock) => b.outputEnd === undefined;

function lastOpenIndex(list: readonly CommandBlock[]): number {
  for (let i = list.length - 1; i >= 0; i--) if (isOpen(list[i])) return i;
  return -1;
}

function replaceAt(list: readonly CommandBlock[], index: number, block: CommandBlock): CommandBlock[] {
  const next = list.slice();
  next[index] = block;
  return next;
}

// An open block gathers its output as pieces and joins them only when read:
// cutting one long text to its last million characters on every message
// would copy the whole output each time.
class OutputBuffer {
  private pieces: string[] = [];
  private total = 0;
  private joined: string | null = "";

  append(text: string) {
    this.pieces.push(text);
    this.total += text.length;
    while (this.pieces.length > 1 && this.total - this.pieces[0].length >= MAX_BLOCK_OUTPUT) {
      this.total -= this.pieces.shift()!.length;
    }
    this.joined = null;
  }

  get size(): number {
    return Math.min(this.total, MAX_BLOCK_OUTPUT);
  }

  text(): string {
    if (this.joined === null) {
      const all = this.pieces.join("");
      this.joined = all.length > MAX_BLOCK_OUTPUT ? all.slice(all.length - MAX_BLOCK_OUTPUT) : all;
      this.pieces = [this.joined];
      this.total = this.joined.length;
    }
    return this.joined;
  }
}

const openOutputs = new Map<string, OutputBuffer>();

// A new object for the store (so views see the change) whose output reads the buffer.
function withBuffer(block: CommandBlock, buffer: OutputBuffer): CommandBlock {
  const next = {} as Record<string, unknown>;
  for (const key of Object.keys(block)) if (key !== "output") next[key] = (block as Record<string, unknown>)[key];
  Object.defineProperty(next, "output", { get: () => buffer.text(), enumerable: true, configurable: true });
  return next as CommandBlock;
}

/** Whether a block of the pane is still open, gathering its command's output. */
export function hasOpenBlock(paneId: string): boolean {
  const list = useBlocksStore.getState().blocks[paneId];
  return !!list && lastOpenIndex(list) >= 0;
}

/** The length of a block's output, without joining an open block's pieces. */
export function outputSize(block: CommandBlock): number {
  return openOutputs.get(block.id)?.size ?? block.output.length;
}

// The blocks with a changed copy of one block, its open output still read from its buffer.
function changed(state: BlocksState, paneId: string, blockId: string, change: (block: CommandBlock) => void) {
  const list = state.blocks[paneId];
  const at = list ? list.findIndex((b) => b.id === blockId) : -1;
  if (at < 0) return {};
  const target = list[at];
  const buffer = openOutputs.get(target.id);
  const next = buffer ? withBuffer(target, buffer) : { ...target };
  change(next);
  return { blocks: { ...state.blocks, [paneId]: replaceAt(list, at, next) } };
}

export const useBlocksStore = create<BlocksState>((set, get) => ({
  blocks: {},
  alternateScreen: {},
  begin: (paneId, command, startLine, at = Date.now()) => {
    const buffer = new OutputBuffer();
    const block = withBuffer(
      { id: randomId("block"), paneId, command, cwd: "", outputStart: startLine, timestamp: at, collapsed: false, output: "" },
      buffer,
    );
    openOutputs.set(block.id, buffer);
    const all = [...(get().blocks[paneId] ?? []), block];
    for (const dropped of all.slice(0, -MAX_BLOCKS_PER_PANE)) openOutputs.delete(dropped.id);
    const list = all.slice(-MAX_BLOCKS_PER_PANE);
    set({ blocks: { ...get().blocks, [paneId]: list } });
    return block;
  },
  appendOutput: (paneId, text) => {
    if (!text) return;
    const list = get().blocks[paneId];
    const at = list ? lastOpenIndex(list) : -1;
    if (at < 0) return;
    const block = list[at];
    const buffer = openOutputs.get(block.id);
    if (!buffer) return;
    buffer.append(text);
    set({ blocks: { ...get().blocks, [paneId]: replaceAt(list, at, withBuffer(block, buffer)) } });
  },
  finish: (paneId, endLine, exitCode, endedAt = Date.now()) => {
    const list = get().blocks[paneId];
    const at = list ? lastOpenIndex(list) : -1;
    if (at < 0) return undefined;
    const open = list[at];
    const done: CommandBlock = { ...open, outputEnd: endLine, duration: endedAt - open.timestamp };
    openOutputs.delete(open.id);
    if (exitCode !== undefined) done.exitCode = exitCode;
    set({ blocks: { ...get().blocks, [paneId]: replaceAt(list, at, done) } });
    return done;
  },
  setCommand: (paneId, blockId, command) => set(changed(get(), paneId, blockId, (b) => (b.command = command))),
  discard: (paneId, blockId) => {
    const list = get().blocks[paneId];
    if (!list?.some((b) => b.id === blockId)) return;
    openOutputs.delete(blockId);
    set({ blocks: { ...get().blocks, [paneId]: list.filter((b) => b.id !== blockId) } });
  },
  toggleCollapsed: (paneId, blockId) => set(changed(get(), paneId, blockId, (b) => (b.collapsed = !b.collapsed))),
  setAlternateScreen: (paneId, flag) => {
    if ((get().alternateScreen[paneId] ?? false) === flag) return;
    set({ alternateScreen: { ...get().alternateScreen, [paneId]: flag } });
  },
}));

/** Whether a block has ended. */
export const isFinished = (b: CommandBlock) => !isOpen(b);
