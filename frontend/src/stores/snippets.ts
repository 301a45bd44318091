import { create } from "zustand";
import { msId } from "./ids";
import { readPersisted, writePersisted } from "./persist";

export const SNIPPETS_KEY = "ulvaro-snippets";

export type SnippetTarget = "insert" | "run-confirm";

export type Snippet = {
  id: string;
  name: string;
  command: string;
  folder: string;
  tags: string[];
  target: SnippetTarget;
};

export type SnippetsState = {
  snippets: Snippet[];
  add: (snippet: Omit<Snippet, "id">) => Snippet;
  remove: (id: string) => void;
};

function isSnippet(v: unknown): v is Snippet {
  if (!v || typeof v !== "object") return false;
  const s = v as Record<string, unknown>;
  return (
    typeof s.id === "string" &&
    typeof s.name === "string" &&
    typeof s.command === "string" &&
    typeof s.folder === "string" &&
    Array.isArray(s.tags) &&
    s.tags.every((t) => typeof t === "string") &&
    (s.target === "insert" || s.target === "run-confirm")
  );
}

function loadSnippets(): Snippet[] {
  const state = readPersisted<{ snippets: unknown }>(SNIPPETS_KEY, { snippets: [] });
  return Array.isArray(state.snippets) ? state.snippets.filter(isSnippet) : [];
}

export const useSnippetsStore = create<SnippetsState>((set, get) => ({
  snippets: loadSnippets(),
  add: (snippet) => {
    const made: Snippet = { ...snippet, tags: [...snippet.tags], id: msId("snippet", get().snippets.map((s) => s.id)) };
    set({ snippets: [...get().snippets, made] });
    return made;
  },
  remove: (id) => set({ snippets: get().snippets.filter((s) => s.id !== id) }),
}));

useSnippetsStore.subscribe((state) => writePersisted(SNIPPETS_KEY, { snippets: state.snippets }));
