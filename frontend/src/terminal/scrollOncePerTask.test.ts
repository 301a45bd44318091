import { Terminal } from "@xterm/xterm";
import { afterEach, describe, expect, it } from "vitest";
import { announceScrollOncePerTask } from "./scrollOncePerTask";

let term: Terminal;
afterEach(() => term?.dispose());

function open(): Terminal {
  const box = document.createElement("div");
  document.body.appendChild(box);
  term = new Terminal({ rows: 5, cols: 40, scrollback: 50 });
  term.open(box);
  return term;
}
const parsed = (t: Terminal, data: string) => new Promise<void>((done) => t.write(data, done));
const nextTask = () => new Promise((done) => setTimeout(done, 0));

describe("scroll announcements", () => {
  it("a write of many lines announces one scroll, at the final position, before the next task", async () => {
    const t = open();
    const seen: number[] = [];
    t.onScroll((y) => seen.push(y));
    await parsed(t, "warm\r\n");
    await nextTask();
    seen.length = 0; // the widget unfolded: one a line feed
    await parsed(t, "x\r\n".repeat(30));
    await nextTask();
    expect(seen.length).toBeGreaterThan(20);

    const fold = announceScrollOncePerTask(t)!;
    expect(fold).not.toBeNull();
    seen.length = 0;
    await parsed(t, "y\r\n".repeat(30));
    await nextTask();
    expect(seen).toEqual([t.buffer.active.viewportY]);
    expect(t.buffer.active.viewportY).toBe(t.buffer.active.baseY);

    // Each later task gets its own announcement.
    await parsed(t, "a\r\n");
    await nextTask();
    await parsed(t, "b\r\n");
    await nextTask();
    expect(seen).toHaveLength(3);
    expect(seen[2]).toBe(t.buffer.active.baseY);

    fold.dispose();
    seen.length = 0;
    await parsed(t, "z\r\n".repeat(10));
    await nextTask();
    expect(seen.length).toBe(10);
  });
});
