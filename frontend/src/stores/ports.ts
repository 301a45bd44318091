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

export const usePortsStore = create<PortsState>((set) => ({
  ports: [],
  error: null,
  refresh: async () => {
    try {
      const ports = await invoke<ListeningPort[]>("ports_list");
      set({ ports: Array.isArray(ports) ? ports : [], error: null });
    } catch (e) {
      set({ error: errorText(e) });
    }
  },
}));
