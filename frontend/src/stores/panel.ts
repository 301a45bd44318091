import { create } from "zustand";

export type PanelState = {
  activePanel: string;
  sidebarOpen: boolean;
  setPanel: (id: string) => void;
  closeSidebar: () => void;
};

export const usePanelStore = create<PanelState>((set) => ({
  activePanel: "terminal",
  sidebarOpen: false,
  setPanel: (id) => set({ activePanel: id, sidebarOpen: id !== "terminal" }),
  closeSidebar: () => set({ sidebarOpen: false, activePanel: "terminal" }),
}));
