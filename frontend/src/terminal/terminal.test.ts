import { describe, expect, it } from "vitest";
import { OutputQueue, QUEUE_LIMIT } from "./outputQueue";
import { createStreamDecoder, quotePath, utf8Bytes } from "./utf8";
import { WriteFlow } from "./writeFlow";

describe("output queue of a pane that is not drawing", () => {
  it("keeps the newest chunks that fit in 8 MiB after 10 MiB arrived, in order", () => {
    const q = new OutputQueue();
    const mib = 1024 * 1024;
    for (let i = 0; i < 10; i++) q.push(new Uint8Array(mib).fill(i));
    expect(q.size).toBe(8 * mib);
    const chunks = q.drain();
    expect(chunks.map((c) => c[0])).toEqual([2, 3, 4, 5, 6, 7, 8, 9]);
    expect(q.size).toBe(0);
    expect(q.length).toBe(0);
  });

  it("drops a single chunk above the limit", () => {
    const q = new OutputQueue();
    q.push(new Uint8Array(QUEUE_LIMIT + 1));
    expect(q.length).toBe(0);
  });
});

describe("streaming UTF-8", () => {
  it("joins a character split between messages and replaces invalid bytes", () => {
    const decode = createStreamDecoder();
    const euro = utf8Bytes("€"); // three bytes
    expect(decode(Uint8Array.from([0x61, euro[0]]))).toBe("a");
    expect(decode(Uint8Array.from([euro[1], euro[2], 0x62]))).toBe("€b");
    expect(decode(Uint8Array.from([0xff, 0x63]))).toBe("\ufffdc");
  });

  it("encodes text for pty_write as byte numbers", () => {
    expect(utf8Bytes("é\r")).toEqual([0xc3, 0xa9, 13]);
  });
});

describe("dropped file path", () => {
  it.each([
    ["C:\\tmp\\O'Brien.txt", "'C:\\tmp\\O''Brien.txt'"],
    ["/home/u/a b", "'/home/u/a b'"],
  ])("%s → %s", (path, quoted) => {
    expect(quotePath(path)).toBe(quoted);
  });
});

describe("write flow into the widget", () => {
  // A widget that parses only when told, as a busy page does.
  function slowWidget() {
    const parsed: (() => void)[] = [];
    return { write: (_: Uint8Array, cb: () => void) => void parsed.push(cb), parse: (n: number) => parsed.splice(0, n).forEach((f) => f()) };
  }

  it("asks the shell to wait above the high mark and lets it go at the low mark", async () => {
    const w = slowWidget();
    const flow = new WriteFlow(10, 4);
    flow.write(w, new Uint8Array(6));
    flow.write(w, new Uint8Array(4));
    expect(flow.ready()).toBeUndefined(); // exactly at the high mark: more may come
    flow.write(w, new Uint8Array(3));
    const wait = flow.ready();
    expect(wait).toBeInstanceOf(Promise);
    let released = false;
    void wait!.then(() => (released = true));
    w.parse(1); // 7 left: still above the low mark
    await Promise.resolve();
    expect(released).toBe(false);
    w.parse(1); // 3 left
    await wait;
    expect(flow.pending).toBe(3);
  });

  it("lets waiters go when the widget goes away unparsed", async () => {
    const flow = new WriteFlow(1, 0);
    flow.write(slowWidget(), new Uint8Array(5));
    const wait = flow.ready()!;
    flow.release();
    await expect(wait).resolves.toBeUndefined();
  });
});
