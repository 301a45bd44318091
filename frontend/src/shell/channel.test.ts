import { afterEach, describe, expect, it, vi } from "vitest";
import { Channel, decodeBase64, decodeBase64Reused, deliverFrames, deliverLines, frameBuffer, releaseBytes } from ".";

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

// Frames as the back end writes them: length, kind, read time, bytes.
function frames(...messages: [number, number, number[] | string][]): Uint8Array {
  const bodies = messages.map(([, , b]) => (typeof b === "string" ? new TextEncoder().encode(b) : Uint8Array.from(b)));
  const out = new Uint8Array(bodies.reduce((n, b) => n + 16 + b.length, 0));
  const view = new DataView(out.buffer);
  let at = 0;
  messages.forEach(([kind, readAt], k) => {
    view.setUint32(at, bodies[k].length, true);
    view.setUint32(at + 4, kind, true);
    view.setFloat64(at + 8, readAt, true);
    out.set(bodies[k], at + 16);
    at += 16 + bodies[k].length;
  });
  return out;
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

  it("hands over each frame in order: output as bytes with their read time, JSON parsed", () => {
    const got: unknown[] = [];
    const ch = channel((m, readAt) => void got.push(readAt === undefined ? m : [m, readAt]));
    ch.ready = () => 7;
    const answer = deliverFrames(ch.id, frames([0, 1734000000123, [27, 91, 72]], [1, 0, '{"a":[1]}'], [0, 5, []], [0, 6, [255, 254]]));
    expect(got).toEqual([
      [new Uint8Array([27, 91, 72]), 1734000000123],
      { a: [1] },
      [new Uint8Array([]), 5],
      [new Uint8Array([255, 254]), 6],
    ]);
    expect(answer).toBe(7);
  });

  it("a failing handler skips its frame; a frame longer than the delivery ends it", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const got: unknown[] = [];
    const ch = channel((m) => {
      if (m instanceof Uint8Array && m[0] === 2) throw new Error("boom");
      got.push(m);
    });
    const good = frames([0, 1, [1]], [0, 1, [2]], [1, 0, "{oops"], [0, 1, [3]]);
    const torn = frames([0, 1, [4, 4, 4]]).subarray(0, 18);
    const all = new Uint8Array(good.length + torn.length);
    all.set(good);
    all.set(torn, good.length);
    deliverFrames(ch.id, all);
    expect(got).toEqual([new Uint8Array([1]), new Uint8Array([3])]);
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
  // This page's btoa takes seconds over megabytes.
  function encodeBase64(bytes: Uint8Array): string {
    const abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const out: string[] = [];
    for (let i = 0; i < bytes.length; i += 3) {
      const n = (bytes[i] << 16) | ((bytes[i + 1] ?? 0) << 8) | (bytes[i + 2] ?? 0);
      out.push(abc[n >> 18], abc[(n >> 12) & 63], i + 1 < bytes.length ? abc[(n >> 6) & 63] : "=", i + 2 < bytes.length ? abc[n & 63] : "=");
    }
    return out.join("");
  }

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
    const big = new Uint8Array(4 * 1024 * 1024 + 3 * 1024).map((_, i) => (i * 7) & 0xff);
    const got = decodeBase64Reused(encodeBase64(big));
    expect(got.length).toBe(big.length);
    expect(got.every((b, i) => b === big[i])).toBe(true);
    const kept = decodeBase64Reused(text([9, 9]));
    expect(() => decodeBase64Reused("***")).toThrow();
    expect(Array.from(kept)).toEqual([9, 9]);
  });

  // A delivery as the extension hands it over: in room the page lent.
  function lentFrames(...messages: [number, number, number[] | string][]): Uint8Array {
    const bytes = frames(...messages);
    const room = frameBuffer(bytes.length);
    room.set(bytes);
    return room;
  }

  it("a delivery's buffer comes back once each of its messages is given back, a repeat counting once", () => {
    const got: Uint8Array[] = [];
    const ch = channel((m) => {
      if (m instanceof Uint8Array) got.push(m);
    });
    const first = lentFrames([0, 1, [1, 2]], [1, 0, '{"a":1}'], [0, 2, [3]]);
    deliverFrames(ch.id, first);
    expect(got.map((m) => Array.from(m))).toEqual([[1, 2], [3]]);
    expect(frameBuffer(first.length).buffer).not.toBe(first.buffer);
    releaseBytes(got[0]);
    releaseBytes(got[0]);
    releaseBytes(first);
    expect(frameBuffer(first.length).buffer).not.toBe(first.buffer);
    releaseBytes(got[1]);
    const again = frameBuffer(first.length);
    expect(again.buffer).toBe(first.buffer);
    expect(Array.from(got[1])).toEqual([3]);
    // A delivery of JSON alone gives its buffer back at once.
    again.set(frames([1, 0, "[2]"]));
    deliverFrames(ch.id, again.subarray(0, 16 + 3));
    releaseBytes(again);
    expect(frameBuffer(first.length).buffer).toBe(first.buffer);
  });

  it("room too large to keep is the delivery's own, and bytes not lent from here are left alone", () => {
    const big = frameBuffer(5 * 1024 * 1024);
    expect(big.length).toBe(5 * 1024 * 1024);
    releaseBytes(big);
    expect(frameBuffer(5 * 1024 * 1024).buffer).not.toBe(big.buffer);
    const got: Uint8Array[] = [];
    const ch = channel((m) => void got.push(m as Uint8Array));
    const own = frames([0, 1, [7]]);
    deliverFrames(ch.id, own);
    releaseBytes(got[0]);
    expect(frameBuffer(own.length).buffer).not.toBe(own.buffer);
  });
});
