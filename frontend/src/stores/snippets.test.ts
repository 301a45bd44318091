import { beforeEach, describe, expect, it, vi } from "vitest";

const KEY = "ulvaro-snippets";
const one = { name: "a", command: "ls", folder: "General", tags: [], target: "insert" as const };

async function freshStore() {
  vi.resetModules();
  return (await import("./snippets")).useSnippetsStore;
}

describe("SnippetsStore", () => {
  beforeEach(() => window.localStorage.clear());

  it("gives snippets made within one millisecond distinct ids, and removes only one", async () => {
    vi.spyOn(Date, "now").mockReturnValue(1_700_000_000_000);
    const store = await freshStore();
    const a = store.getState().add(one);
    const b = store.getState().add(one);
    vi.restoreAllMocks();
    expect(a.id).toBe("snippet-1700000000000");
    expect(b.id).toBe("snippet-1700000000001");
    store.getState().remove(a.id);
    expect(store.getState().snippets.map((s) => s.id)).toEqual([b.id]);
  });

  it("keeps the list under its versioned key and ignores another version", async () => {
    const store = await freshStore();
    store.getState().add(one);
    const saved = JSON.parse(window.localStorage.getItem(KEY)!);
    expect(saved.version).toBe(1);
    expect(saved.state.snippets).toHaveLength(1);
    expect((await freshStore()).getState().snippets).toHaveLength(1);

    window.localStorage.setItem(KEY, JSON.stringify({ state: saved.state, version: 2 }));
    expect((await freshStore()).getState().snippets).toEqual([]);
  });
});
