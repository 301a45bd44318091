import { create } from "zustand";
import { randomId } from "./ids";

export type Notice = {
  id: string;
  paneId: string;
  title: string;
  message: string;
  exitCode?: number;
};

export const MAX_NOTICES = 20;

export type NoticesState = {
  items: Notice[];
  add: (notice: Omit<Notice, "id">) => void;
  dismiss: (id: string) => void;
};

export const useNoticesStore = create<NoticesState>((set) => ({
  items: [],
  add: (notice) =>
    set((s) => ({ items: [...s.items, { ...notice, id: randomId("notice") }].slice(-MAX_NOTICES) })),
  dismiss: (id) => set((s) => ({ items: s.items.filter((n) => n.id !== id) })),
}));
