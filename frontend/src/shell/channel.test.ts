import { afterEach, describe, expect, it, vi } from "vitest";
import { Channel, decodeBase64, decodeBase64Reused, deliverLines, releaseBytes } from ".";

const open: Channel<unknown>[] = [];
afterEach(() => {
  for (const ch of open.splice(0)) ch.close();
  vi.restoreAllMocks();
});

function channel(onmessage: (m: unknown, readAt?: number) => void) {
  const ch = new Channel<unknown>(onmessage);
  open.push(ch);
  return ch;
}

describe("channel delivery", () => {
  it("hands over each line in order: base64 as bytes with their read time, '!' lines as JSON", () => {
    const got: unknown[] = [];
    const ch = channel((m, readAt) => void got.push(readAt === undefined ? m : [m, readAt]));
    deliverLines(ch.id, '1734000000123:G1tI\n!{"a":[1]}\n5:AA==\n//4=\n');
    expect(got).toEqual([
      [new Uint8Array([27, 91, 72]), 1734000000123],
      { a: [1] },
      [new Uint8Array([0]), 5],
      new Uint8Array([255, 254]),
    ]);
  });

  it("a failing handler or a bad line never drops the other messages", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const got: number[] = [];
    const ch = channel((m) => {
      const b = m as Uint8Array;
      if (b[0] === 2) throw new Error("boom");
      got.push(b[0]);
    });
    deliverLines(ch.id, "AQ==\n1:Ag==\n!{oops\nAw==\n");
    expect(got).toEqual([1, 3]);
  });

  it("answers with what the consumer has finished with; an unknown channel answers at once", async () => {
    let release = (_: number) => {};
    const ch = channel(() => {});
    ch.ready = () => new Promise<number>((r) => (release = r));
    const answer = deliverLines(ch.id, "1:AQ==\n");
    expect(answer).toBeInstanceOf(Promise);
    release(1);
    await expect(answer).resolves.toBe(1);
    ch.ready = () => 12;
    expect(deliverLines(ch.id, "1:AQ==\n")).toBe(12);
    expect(deliverLines(999999, "1:AQ==\n")).toBeUndefined();
  });

  it("decodes base64 without the native decoder too", () => {
    const native = (Uint8Array as unknown as { fromBase64?: unknown }).fromBase64;
    const all = Uint8Array.from({ length: 256 }, (_, i) => i);
    const text = btoa(String.fromCharCode(...all));
    Object.defineProperty(Uint8Array, "fromBase64", { value: undefined, configurable: true, writable: true });
    try {
      expect(decodeBase64(text)).toEqual(all);
    } finally {
      Object.defineProperty(Uint8Array, "fromBase64", { value: native, configurable: true, writable: true });
    }
  });
});

describe("output buffers", () => {
  // The web view decodes into a given array; this Node has no such decoder.
  const proto = Uint8Array.prototype as unknown as Record<string, unknown>;
  const native = proto.setFromBase64;
  afterEach(() => {
    if (native === undefined) delete proto.setFromBase64;
  });
  function withDecoder() {
    if (native !== undefined) return;
    proto.setFromBase64 = function (this: Uint8Array, text: string) {
      const bytes = decodeBase64(text);
      this.set(bytes);
      return { read: text.length, written: bytes.length };
    };
  }
  const text = (bytes: number[]) => btoa(String.fromCharCode(...bytes));

  it("a given-back buffer takes the next message; one still in use, or given back twice, never does", () => {
    withDecoder();
    const a = decodeBase64Reused(text([1, 2, 3]));
    expect(Array.from(a)).toEqual([1, 2, 3]);
    const b = decodeBase64Reused(text([4, 5]));
    expect(b.buffer).not.toBe(a.buffer);
    releaseBytes(a);
    releaseBytes(a);
    const c = decodeBase64Reused(text([6]));
    expect(c.buffer).toBe(a.buffer);
    expect(Array.from(c)).toEqual([6]);
    expect(Array.from(b)).toEqual([4, 5]);
    const d = decodeBase64Reused(text([7]));
    expect(d.buffer).not.toBe(a.buffer);
    // Bytes that did not come from here are left alone.
    const own = new Uint8Array(4096);
    releaseBytes(own);
    expect(decodeBase64Reused(text([8])).buffer).not.toBe(own.buffer);
  });

  it("a message too large for a kept buffer, or a bad text, loses nothing else", () => {
    withDecoder();
    const big = Uint8Array.from({ length: 300 * 1024 }, (_, i) => i & 0xff);
    let s = "";
    for (let at = 0; at < big.length; at += 3 * 4096) s += btoa(String.fromCharCode(...big.subarray(at, at + 3 * 4096)));
    expect(decodeBase64Reused(s)).toEqual(big);
    const kept = decodeBase64Reused(text([9, 9]));
    expect(() => decodeBase64Reused("***")).toThrow();
    expect(Array.from(kept)).toEqual([9, 9]);
  });
});
