import { describe, expect, it } from "vitest";
import { OutputQueue, QUEUE_LIMIT } from "./outputQueue";
import { createStreamDecoder, quotePath, utf8Bytes } from "./utf8";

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
