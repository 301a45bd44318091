import { Terminal } from "@xterm/xterm";
import { afterEach, describe, expect, it } from "vitest";
import { copyLinesInPlace } from "./copyLinesInPlace";

type Line = { copyFrom(from: Line): void; clone(): Line } & Record<string, unknown>;
type Internals = { _core: { _bufferService: { buffer: { lines: { get(i: number): Line } } } } };

const terms: Terminal[] = [];
afterEach(() => terms.splice(0).forEach((t) => t.dispose()));

function open(cols = 20, rows = 4): Terminal {
  const box = document.createElement("div");
  document.body.appendChild(box);
  const t = new Terminal({ rows, cols, scrollback: 10, allowProposedApi: true });
  t.open(box);
  terms.push(t);
  return t;
}
const parsed = (t: Terminal, data: string) => new Promise<void>((done) => t.write(data, done));
const lineOf = (t: Terminal, y: number) => (t as unknown as Internals)._core._bufferService.buffer.lines.get(y);

// Everything a line holds, as plain values.
function contents(line: Line) {
  const own = Object.fromEntries(Object.entries(line).map(([k, v]) => [k, ArrayBuffer.isView(v) ? Array.from(v as Uint32Array) : v]));
  return JSON.parse(JSON.stringify(own, (_, v) => (v instanceof Map ? [...v] : v)));
}

// Writes a line with a combined character and one with a coloured underline
// (extended attributes), then plain lines through a full scrollback.
async function flood(t: Terminal) {
  await parsed(t, "e\u0301 combined\r\n\x1b[4:3m\x1b[58:5:1mcurly\x1b[0m\r\n");
  for (let i = 0; i < 30; i++) await parsed(t, `line ${i}\r\n`);
  await parsed(t, "\x1b[4:3m\x1b[58:5:2mlast\x1b[0m e\u0301\r\nend");
}
// Each line of the buffer: its text and all it holds.
function screen(t: Terminal) {
  const b = t.buffer.active;
  return Array.from({ length: b.length }, (_, y) => ({ text: b.getLine(y)!.translateToString(true), line: contents(lineOf(t, y)) }));
}

describe("line copies", () => {
  it("leave every line as the widget's own copy does, and the screen the same through a full scrollback", async () => {
    const proto = Object.getPrototypeOf(lineOf(open(), 0)) as Line;
    const widgetCopy = proto.copyFrom;
    const before = open();
    await flood(before);
    const expected = screen(before);
    const source = open(20, 5);
    await parsed(source, `e\u0301\r\n\x1b[4:3m\x1b[58:5:1mx\x1b[0m\r\n${"a".repeat(25)}`);
    const wide = open(30);
    const lines = {
      combined: lineOf(source, 0),
      underlined: lineOf(source, 1),
      plain: lineOf(source, 2),
      wrapped: lineOf(source, 3),
      blank: lineOf(source, 4),
      wider: lineOf(wide, 0),
    };

    expect(copyLinesInPlace(before)).toBe(true);
    expect(proto.copyFrom).not.toBe(widgetCopy);
    expect(copyLinesInPlace(source)).toBe(true); // once per kind of line
    const copy = proto.copyFrom;

    for (const [intoName, into] of Object.entries(lines))
      for (const [fromName, from] of Object.entries(lines)) {
        const theirs = into.clone();
        const ours = into.clone();
        widgetCopy.call(theirs, from);
        copy.call(ours, from);
        expect(contents(ours), `${fromName} into ${intoName}`).toEqual(contents(theirs));
      }

    const after = open();
    await flood(after);
    expect(screen(after)).toEqual(expected);
  });
});
