import { execFileSync } from "node:child_process";
import { describe, expect, it } from "vitest";
import { Terminal } from "@xterm/xterm";
import { countCellsAsGlibc, glibcWidths } from "./widths";
import { drawDecGraphicsAsXterm } from "./decGraphics";

// glibc's wcwidth in a UTF-8 locale, asked of libc itself: for each code
// point "cp width", width -1 where glibc gives none.
const GLIBC = `
import ctypes, sys
libc = ctypes.CDLL("libc.so.6")
if not libc.setlocale(6, b"C.UTF-8"):
    sys.exit("no C.UTF-8 locale")
w = libc.wcwidth
sys.stdout.write("".join("%d %d\\n" % (c, w(c)) for c in range(0x110000) if not 0xD800 <= c < 0xE000))
`;
const glibc = new Map<number, number>(
  execFileSync("python3", ["-c", GLIBC], { encoding: "utf8", maxBuffer: 64 << 20 })
    .trim()
    .split("\n")
    .map((line: string) => line.split(" ").map(Number) as [number, number]),
);
const glibcWidth = (text: string) => [...text].reduce((sum, c) => sum + Math.max(0, glibc.get(c.codePointAt(0)!)!), 0);

function widget(): Terminal {
  const term = new Terminal({ cols: 40, rows: 4, allowProposedApi: true });
  countCellsAsGlibc(term);
  return term;
}
const written = (term: Terminal, data: string) => new Promise<void>((done) => term.write(data, done));

describe("cell widths", () => {
  it.each([
    ["ASCII", "abc"],
    ["an emoji", "\u{1F600}"],
    ["a ZWJ family", "\u{1F468}\u200d\u{1F469}\u200d\u{1F467}"],
    ["a flag", "\u{1F1E9}\u{1F1EA}"],
    ["a skin tone", "\u{1F44D}\u{1F3FD}"],
    ["an emoji of Unicode 14", "\u{1FAE0}"],
    ["an emoji glibc counts narrow", "\u{1F93B}"],
    ["ideographs", "\u4e2d\u6587"],
    ["a combining accent", "e\u0301"],
    ["a Powerline arrow", "\ue0b0"],
    ["a Nerd Font icon", "\uf115"],
    ["Hangul", "\ud55c"],
  ])("%s moves the cursor as far as glibc counts", async (_, text) => {
    const term = widget();
    await written(term, text);
    expect(term.buffer.active.cursorX).toBe(glibcWidth(text));
    term.dispose();
  });

  it("gives every code point glibc has a width for that width", () => {
    const widths = glibcWidths();
    const wrong: string[] = [];
    for (const [cp, width] of glibc) {
      if (width >= 0 && widths.wcwidth(cp) !== width) wrong.push(`U+${cp.toString(16)}: ${widths.wcwidth(cp)}, glibc ${width}`);
    }
    expect(wrong.slice(0, 20)).toEqual([]);
  });
});

describe("DEC special graphics", () => {
  it.each([
    ["G0", "\x1b(0_qx\x1b(B_", " ─│_"],
    ["G1 shifted in", "\x1b)0\x0e_l\x0f_", " ┌_"],
  ])("%s draws 0x5F blank and the rest as lines", async (_, data, shown) => {
    const term = widget();
    drawDecGraphicsAsXterm(term);
    await written(term, data);
    expect(term.buffer.active.getLine(0)?.translateToString(true)).toBe(shown);
    term.dispose();
  });
});
