import { create } from "zustand";
import { invoke } from "../shell";

/** The back end's word on something it mended by itself: a damaged file set aside, say. */
export type AppNotice = { id: number; text: string };

export type AppNoticesState = {
  items: AppNotice[];
  dismiss: (id: number) => void;
};

let nextId = 1;

export const useAppNoticesStore = create<AppNoticesState>((set) => ({
  items: [],
  dismiss: (id) => set((s) => ({ items: s.items.filter((n) => n.id !== id) })),
}));

/** Takes what the back end has queued; each text comes once, and stays until dismissed. */
export async function takeAppNotices(): Promise<void> {
  let texts: string[];
  try {
    texts = await invoke<string[]>("take_notices");
  } catch {
    return; // no window shell, or a back end without notices: nothing to tell
  }
  if (texts.length === 0) return;
  useAppNoticesStore.setState((s) => ({
    items: [...s.items, ...texts.map((text) => ({ id: nextId++, text }))],
  }));
}
