import { create } from "zustand";

export const MAX_KEY_LATENCIES = 500;

export type PerfState = {
  ipcBytes: number;
  ipcStartedAt: number;
  webglContexts: number;
  keyLatencies: number[];
  lastKeyAt: number | null;
  recordIpc: (bytes: number) => void;
  recordKey: () => void;
  recordEcho: () => void;
  addWebgl: () => void;
  removeWebgl: () => void;
};

export const usePerfStore = create<PerfState>((set, get) => ({
  ipcBytes: 0,
  ipcStartedAt: performance.now(),
  webglContexts: 0,
  keyLatencies: [],
  lastKeyAt: null,
  recordIpc: (bytes) => set((s) => ({ ipcBytes: s.ipcBytes + bytes })),
  recordKey: () => set({ lastKeyAt: performance.now() }),
  recordEcho: () => {
    const at = get().lastKeyAt;
    if (at === null) return;
    const delay = performance.now() - at;
    set((s) => ({ keyLatencies: [...s.keyLatencies, delay].slice(-MAX_KEY_LATENCIES), lastKeyAt: null }));
  },
  addWebgl: () => set((s) => ({ webglContexts: s.webglContexts + 1 })),
  removeWebgl: () => set((s) => ({ webglContexts: Math.max(0, s.webglContexts - 1) })),
}));

/** Element at floor(p × length) of the ascending list; 0 when empty. */
export function percentile(values: readonly number[], p: number): number {
  if (values.length === 0) return 0;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
}
