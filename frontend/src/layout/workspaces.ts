import { create } from "zustand";
import { readPersisted, writePersisted } from "../stores/persist";
import type { Tab } from "./model";

export const WORKSPACES_KEY = "ulvaro-workspaces";

export type Workspace = {
  id: string;
  name: string;
  tabs: Tab[];
  activeTabId: string | null;
  updatedAt: number;
};

type Data = { workspaces: Workspace[] };

export type WorkspacesState = Data & {
  save: (name: string, tabs: Tab[], activeTabId: string | null) => void;
  remove: (id: string) => void;
};

export const useWorkspacesStore = create<WorkspacesState>((set) => ({
  ...readPersisted<Data>(WORKSPACES_KEY, { workspaces: [] }),
  save: (name, tabs, activeTabId) =>
    set((s) => {
      const existing = s.workspaces.find((w) => w.name.toLowerCase() === name.toLowerCase());
      const now = Date.now();
      const id = existing ? existing.id : `workspace-${now}`;
      const entry: Workspace = { id, name, tabs: structuredClone(tabs), activeTabId, updatedAt: now };
      return { workspaces: [entry, ...s.workspaces.filter((w) => w.id !== id)] };
    }),
  remove: (id) => set((s) => ({ workspaces: s.workspaces.filter((w) => w.id !== id) })),
}));

useWorkspacesStore.subscribe((s) => writePersisted(WORKSPACES_KEY, { workspaces: s.workspaces }));
