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
  begin: (paneId: string, command: string, startLine: number) => CommandBlock;
  appendOutput: (paneId: string, text: string) => void;
  finish: (paneId: string, endLine: number, exitCode?: number) => CommandBlock | undefined;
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

export const useBlocksStore = create<BlocksState>((set, get) => ({
  blocks: {},
  alternateScreen: {},
  begin: (paneId, command, startLine) => {
    const block: CommandBlock = {
      id: randomId("block"),
      paneId,
      command,
      cwd: "",
      outputStart: startLine,
      timestamp: Date.now(),
      collapsed: false,
      output: "",
    };
    const list = [...(get().blocks[paneId] ?? []), block].slice(-MAX_BLOCKS_PER_PANE);
    set({ blocks: { ...get().blocks, [paneId]: list } });
    return block;
  },
  appendOutput: (paneId, text) => {
    if (!text) return;
    const list = get().blocks[paneId];
    const at = list ? lastOpenIndex(list) : -1;
    if (at < 0) return;
    const block = list[at];
    let output = text.length >= MAX_BLOCK_OUTPUT ? text : block.output + text;
    if (output.length > MAX_BLOCK_OUTPUT) output = output.slice(output.length - MAX_BLOCK_OUTPUT);
    set({ blocks: { ...get().blocks, [paneId]: replaceAt(list, at, { ...block, output }) } });
  },
  finish: (paneId, endLine, exitCode) => {
    const list = get().blocks[paneId];
    const at = list ? lastOpenIndex(list) : -1;
    if (at < 0) return undefined;
    const open = list[at];
    const done: CommandBlock = { ...open, outputEnd: endLine, duration: Date.now() - open.timestamp };
    if (exitCode !== undefined) done.exitCode = exitCode;
    set({ blocks: { ...get().blocks, [paneId]: replaceAt(list, at, done) } });
    return done;
  },
  toggleCollapsed: (paneId, blockId) => {
    const list = get().blocks[paneId];
    const at = list ? list.findIndex((b) => b.id === blockId) : -1;
    if (at < 0) return;
    set({ blocks: { ...get().blocks, [paneId]: replaceAt(list, at, { ...list[at], collapsed: !list[at].collapsed }) } });
  },
  setAlternateScreen: (paneId, flag) => {
    if ((get().alternateScreen[paneId] ?? false) === flag) return;
    set({ alternateScreen: { ...get().alternateScreen, [paneId]: flag } });
  },
}));

/** Whether a block has ended. */
export const isFinished = (b: CommandBlock) => !isOpen(b);
