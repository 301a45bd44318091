import { beforeEach, describe, expect, it, vi } from "vitest";
import { usePanelStore } from "./panel";
import { MAX_NOTICES, useNoticesStore } from "./notices";
import { percentile, usePerfStore } from "./perf";
import { readPersisted, writePersisted } from "./persist";
import { installBackend } from "../testing/backend";
import { usePortsStore } from "./ports";

describe("PanelStore", () => {
  it.each([
    ["ai", { activePanel: "ai", sidebarOpen: true }],
    ["terminal", { activePanel: "terminal", sidebarOpen: false }],
    ["settings", { activePanel: "settings", sidebarOpen: true }],
  ])("setPanel(%s)", (id, expected) => {
    usePanelStore.getState().setPanel(id);
    expect(usePanelStore.getState()).toMatchObject(expected);
  });

  it("closeSidebar returns to the terminal", () => {
    usePanelStore.getState().setPanel("ports");
    usePanelStore.getState().closeSidebar();
    expect(usePanelStore.getState()).toMatchObject({ activePanel: "terminal", sidebarOpen: false });
  });
});

describe("NoticesStore", () => {
  beforeEach(() => useNoticesStore.setState({ items: [] }));

  it("a 21st notice removes the oldest; dismiss removes one", () => {
    for (let i = 0; i < 21; i++) useNoticesStore.getState().add({ paneId: "p", title: `n${i}`, message: "" });
    const items = useNoticesStore.getState().items;
    expect(items).toHaveLength(MAX_NOTICES);
    expect(items[0].title).toBe("n1");
    expect(items[0].id).toMatch(/^notice-\d+-[0-9a-z]+$/);
    useNoticesStore.getState().dismiss(items[0].id);
    expect(useNoticesStore.getState().items[0].title).toBe("n2");
  });
});

describe("PerfStore", () => {
  it("counts bytes, key-to-echo delays (last 500) and GPU contexts never below 0", () => {
    const perf = usePerfStore.getState();
    perf.recordIpc(10);
    perf.recordIpc(5);
    perf.recordEcho();
    expect(usePerfStore.getState()).toMatchObject({ ipcBytes: 15, keyLatencies: [] });
    for (let i = 0; i < 501; i++) {
      perf.recordKey();
      perf.recordEcho();
    }
    expect(usePerfStore.getState().keyLatencies).toHaveLength(500);
    expect(usePerfStore.getState().lastKeyAt).toBeNull();
    perf.addWebgl();
    perf.removeWebgl();
    perf.removeWebgl();
    expect(usePerfStore.getState().webglContexts).toBe(0);
  });

  it.each([
    [[], 0],
    [[5], 5],
    [[4, 1, 3, 2], 4],
    [Array.from({ length: 100 }, (_, i) => 100 - i), 96],
  ])("percentile 95 of %j is %d", (values, expected) => {
    expect(percentile(values, 0.95)).toBe(expected);
  });
});

describe("local-storage envelope", () => {
  beforeEach(() => localStorage.clear());
  it.each([
    ["missing", null, { a: 1, b: 2 }],
    ["version 1 lays fields over defaults", '{"state":{"a":9},"version":1}', { a: 9, b: 2 }],
    ["another version is ignored", '{"state":{"a":9},"version":2}', { a: 1, b: 2 }],
    ["not JSON", "{", { a: 1, b: 2 }],
  ])("%s", (_name, text, expected) => {
    if (text !== null) localStorage.setItem("k", text);
    expect(readPersisted("k", { a: 1, b: 2 })).toEqual(expected);
  });

  it("writes state and version", () => {
    writePersisted("k", { a: 3 });
    expect(localStorage.getItem("k")).toBe('{"state":{"a":3},"version":1}');
  });
});

describe("PortsStore", () => {
  it("keeps the previous list and records the error when a refresh fails", async () => {
    const backend = installBackend({ ports_list: () => [{ address: "127.0.0.1", port: 5173, pid: 1, process: "node", commonDevServer: true }] });
    await usePortsStore.getState().refresh();
    backend.on("ports_list", () => {
      throw "access denied";
    });
    await usePortsStore.getState().refresh();
    expect(usePortsStore.getState()).toMatchObject({ error: "access denied" });
    expect(usePortsStore.getState().ports).toHaveLength(1);
    backend.remove();
    vi.restoreAllMocks();
  });

  it("an older scan that answers last does not bring back what a newer one removed", async () => {
    const answers: ((v: unknown) => void)[] = [];
    const backend = installBackend({ ports_list: () => new Promise((r) => answers.push(r)) });
    const older = usePortsStore.getState().refresh();
    const newer = usePortsStore.getState().refresh();
    answers[1]([]);
    await newer;
    answers[0]([{ address: "127.0.0.1", port: 4000, pid: 9, process: "gone", commonDevServer: false }]);
    await older;
    expect(usePortsStore.getState().ports).toEqual([]);
    backend.remove();
  });
});
