import { create } from "zustand";
import { invoke } from "../shell";
import { errorText } from "./ids";

export type ListeningPort = {
  address: string;
  port: number;
  pid: number;
  process: string;
  commonDevServer: boolean;
};

export type PortsState = {
  ports: ListeningPort[];
  error: string | null;
  refresh: () => Promise<void>;
};

// The status bar's timer and the panel scan independently: only the newest
// scan's answer may land, or a scan begun before a process was stopped could
// bring its port back after the newer scan removed it.
let latestScan = 0;

export const usePortsStore = create<PortsState>((set) => ({
  ports: [],
  error: null,
  refresh: async () => {
    const scan = ++latestScan;
    try {
      const ports = await invoke<ListeningPort[]>("ports_list");
      if (scan === latestScan) set({ ports: Array.isArray(ports) ? ports : [], error: null });
    } catch (e) {
      if (scan === latestScan) set({ error: errorText(e) });
    }
  },
}));
