import { create } from "zustand";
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

// Ids are "snippet-<ms>"; two snippets made within one millisecond take the
// next free millisecond, so "Delete" never removes both.
let lastMs = 0;
function freshId(taken: readonly Snippet[]): string {
  let ms = Math.max(Date.now(), lastMs + 1);
  const used = new Set(taken.map((s) => s.id));
  while (used.has(`snippet-${ms}`)) ms += 1;
  lastMs = ms;
  return `snippet-${ms}`;
}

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
    const made: Snippet = { ...snippet, tags: [...snippet.tags], id: freshId(get().snippets) };
    set({ snippets: [...get().snippets, made] });
    return made;
  },
  remove: (id) => set({ snippets: get().snippets.filter((s) => s.id !== id) }),
}));

useSnippetsStore.subscribe((state) => writePersisted(SNIPPETS_KEY, { snippets: state.snippets }));
