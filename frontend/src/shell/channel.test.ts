import { afterEach, describe, expect, it, vi } from "vitest";
import { Channel, decodeBase64, deliverLines } from ".";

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
