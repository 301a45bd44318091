import { describe, expect, it } from "vitest";
import { createStreamDecoder, quotePath, utf8Bytes } from "./utf8";
import { WriteFlow } from "./writeFlow";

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
    const given: Uint8Array[] = [];
    return {
      given,
      write: (data: Uint8Array, cb: () => void) => {
        given.push(data);
        parsed.push(cb);
      },
      parse: (n: number) => parsed.splice(0, n).forEach((f) => f()),
    };
  }

  // Time stands still unless a test moves it: a pause of the machine must
  // not turn into a measured pace.
  const still = () => 0;

  it("answers with the parsed total at once while few bytes wait, else once the widget has gone a step further", async () => {
    const w = slowWidget();
    const flow = new WriteFlow(4, still);
    flow.take(w, new Uint8Array(3));
    expect(flow.ready()).toBe(0); // 3 unparsed: more may come at once
    flow.take(w, new Uint8Array(3));
    flow.take(w, new Uint8Array(3));
    const wait = flow.ready();
    expect(wait).toBeInstanceOf(Promise);
    let told: number | undefined;
    void (wait as Promise<number>).then((n) => (told = n));
    w.parse(1); // 6 left, 3 parsed: less than a step since the last answer
    await Promise.resolve();
    expect(told).toBeUndefined();
    w.parse(1); // 3 left
    await wait;
    expect(told).toBe(6);
    w.parse(1);
    expect(flow.ready()).toBe(9);
  });

  it("keeps a hidden pane's output whole and in order, holding the answer, and writes it when shown", async () => {
    const w = slowWidget();
    const flow = new WriteFlow(4, still);
    const mib = 1024 * 1024;
    for (let i = 0; i < 10; i++) flow.take(null, new Uint8Array(mib).fill(i));
    expect(flow.queuedBytes).toBe(10 * mib);
    const wait = flow.ready() as Promise<number>;
    expect(wait).toBeInstanceOf(Promise);
    flow.flush(w);
    expect(flow.queuedBytes).toBe(0);
    expect(w.given.map((c) => [c.length, c[0]])).toEqual(Array.from({ length: 10 }, (_, i) => [mib, i]));
    w.parse(10);
    await expect(wait).resolves.toBe(mib); // a step parsed
    expect(flow.ready()).toBe(10 * mib);
  });

  it("asks for the output the widget parses in a fifth of a second at the pace it kept while busy", () => {
    let clock = 0;
    const w = slowWidget();
    const flow = new WriteFlow(4, () => clock);
    const kib = 1024;
    // Typed keys' echoes, each parsed a while after it came, tell no pace.
    for (let k = 0; k < 50; k++) {
      flow.take(w, new Uint8Array(1));
      clock += 5;
      w.parse(1);
    }
    expect(flow.ready()).toBe(50);
    // A flood: 400 KiB parsed in 100 ms of work, with an idle gap between
    // two spells that does not count.
    for (const [size, ms] of [[200, 50], [200, 50]]) {
      flow.take(w, new Uint8Array(size * kib));
      clock += ms;
      w.parse(1);
      clock += 1000;
    }
    expect(flow.bytesPerMs).toBeCloseTo(4 * kib);
    expect(flow.ready()).toEqual({ consumed: 50 + 400 * kib, window: 800 * kib });
    // A slower spell moves the pace halfway towards it.
    flow.take(w, new Uint8Array(200 * kib));
    clock += 100;
    w.parse(1);
    expect(flow.bytesPerMs).toBeCloseTo(3 * kib);
    // Never less than what it holds and a step: the shell asks again only
    // with a delivery, which a smaller window would never let come.
    flow.take(w, new Uint8Array(1000 * kib));
    expect(flow.ready()).toEqual({ consumed: 50 + 600 * kib, window: 1000 * kib + 4 });
  });

  it("counts everything as done with when the widget goes away unparsed", async () => {
    const flow = new WriteFlow(4, still);
    flow.take(slowWidget(), new Uint8Array(5));
    flow.take(null, new Uint8Array(2));
    const wait = flow.ready()!;
    flow.release();
    await expect(wait).resolves.toBe(7);
    expect(flow.ready()).toBe(7);
  });
});
