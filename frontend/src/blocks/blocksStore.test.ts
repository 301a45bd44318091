import { beforeEach, describe, expect, it, vi } from "vitest";
import { MAX_BLOCK_OUTPUT, MAX_BLOCKS_PER_PANE, useBlocksStore } from "./blocksStore";

const store = () => useBlocksStore.getState();
beforeEach(() => useBlocksStore.setState({ blocks: {}, alternateScreen: {} }));

describe("BlocksStore", () => {
  it("a block runs from begin to finish with its output, duration and exit code", () => {
    vi.useFakeTimers({ now: 1_000_000 });
    try {
      const begun = store().begin("p", "make", 7);
      expect(begun).toMatchObject({ paneId: "p", command: "make", cwd: "", outputStart: 7, timestamp: 1_000_000, collapsed: false, output: "" });
      expect(begun.id).toMatch(/^block-1000000-[0-9a-z]+$/);
      store().appendOutput("p", "");
      store().appendOutput("p", "a\r\n");
      store().appendOutput("other", "x");
      vi.advanceTimersByTime(2500);
      const done = store().finish("p", 9, 2)!;
      expect(done).toMatchObject({ output: "a\r\n", outputEnd: 9, duration: 2500, exitCode: 2 });
      expect(store().finish("p", 10)).toBeUndefined();
      store().appendOutput("p", "after");
      expect(store().blocks.p[0].output).toBe("a\r\n");
      expect(store().blocks.other).toBeUndefined();
    } finally {
      vi.useRealTimers();
    }
  });

  it("finish without an exit code leaves it absent", () => {
    store().begin("p", "x", 0);
    expect("exitCode" in store().finish("p", 1)!).toBe(false);
  });

  it("keeps the newest 500 blocks of a pane", () => {
    for (let i = 0; i <= MAX_BLOCKS_PER_PANE; i++) {
      store().begin("p", `c${i}`, i);
      store().finish("p", i, 0);
    }
    const list = store().blocks.p;
    expect(list).toHaveLength(MAX_BLOCKS_PER_PANE);
    expect(list[0].command).toBe("c1");
    expect(list.at(-1)!.command).toBe(`c${MAX_BLOCKS_PER_PANE}`);
  });

  it.each([
    ["one large piece", [1_200_000]],
    ["many pieces", [400_000, 400_000, 400_000]],
  ])("keeps the last 1,000,000 characters of output: %s", (_name, sizes) => {
    store().begin("p", "cat big", 0);
    let all = "";
    sizes.forEach((n, k) => {
      const piece = String.fromCharCode(97 + k).repeat(n - 1) + "|";
      all += piece;
      store().appendOutput("p", piece);
    });
    const output = store().blocks.p[0].output;
    expect(output.length).toBe(MAX_BLOCK_OUTPUT);
    expect(output).toBe(all.slice(-MAX_BLOCK_OUTPUT));
  });

  it("toggles a block's collapse while it collects output, and stores the alternate-screen flag only on change", () => {
    const b = store().begin("p", "x", 0);
    store().appendOutput("p", "y");
    store().toggleCollapsed("p", b.id);
    store().appendOutput("p", "z");
    expect(store().blocks.p[0]).toMatchObject({ collapsed: true, output: "yz" });
    const before = store().alternateScreen;
    store().setAlternateScreen("p", false);
    expect(store().alternateScreen).toBe(before);
    store().setAlternateScreen("p", true);
    expect(store().alternateScreen).toEqual({ p: true });
  });
});
