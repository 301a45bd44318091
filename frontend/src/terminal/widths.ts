// Cell widths as programs here count them. Shells, line editors and
// full-screen programs place the cursor by glibc's wcwidth (Unicode 14 in
// glibc 2.36); the widget's own table is older and gives emoji one cell, so
// every emoji put the cursor one cell off. The Unicode 11 add-on brings
// emoji and East Asian widths; the code points whose width glibc counts
// otherwise are set right here.
import type { IUnicodeVersionProvider, Terminal } from "@xterm/xterm";
import { Unicode11Addon } from "@xterm/addon-unicode11";

type Width = 0 | 1 | 2;

// [first, last, width] where glibc 2.36 differs from the Unicode 11 table,
// in code point order: mostly emoji and ideographs added in Unicode 12 to 14,
// and marks those versions made combining.
const GLIBC_RANGES: readonly (readonly [number, number, Width])[] = [
  [0x600, 0x605, 1],
  [0x6dd, 0x6dd, 1],
  [0x70f, 0x70f, 1],
  [0x898, 0x89f, 0],
  [0x8ca, 0x8d2, 0],
  [0x8e2, 0x8e2, 1],
  [0xb55, 0xb55, 0],
  [0xc3c, 0xc3c, 0],
  [0xd81, 0xd81, 0],
  [0x1734, 0x1734, 1],
  [0x180f, 0x180f, 0],
  [0x1abf, 0x1ace, 0],
  [0x1dfa, 0x1dfa, 0],
  [0x31bb, 0x31bf, 2],
  [0x3248, 0x324f, 2],
  [0x4dc0, 0x4dff, 2],
  [0xa82c, 0xa82c, 0],
  [0xd7b0, 0xd7c6, 0],
  [0xd7cb, 0xd7fb, 0],
  [0x10eab, 0x10eac, 0],
  [0x10f82, 0x10f85, 0],
  [0x11070, 0x11070, 0],
  [0x11073, 0x11074, 0],
  [0x110bd, 0x110bd, 1],
  [0x110c2, 0x110c2, 0],
  [0x110cd, 0x110cd, 1],
  [0x111cf, 0x111cf, 0],
  [0x1193b, 0x1193c, 0],
  [0x1193e, 0x1193e, 0],
  [0x11943, 0x11943, 0],
  [0x16fe4, 0x16fe4, 0],
  [0x16ff0, 0x16ff1, 2],
  [0x18af3, 0x18cd5, 2],
  [0x18d00, 0x18d08, 2],
  [0x1aff0, 0x1aff3, 2],
  [0x1aff5, 0x1affb, 2],
  [0x1affd, 0x1affe, 2],
  [0x1b11f, 0x1b122, 2],
  [0x1cf00, 0x1cf2d, 0],
  [0x1cf30, 0x1cf46, 0],
  [0x1e2ae, 0x1e2ae, 0],
  [0x1f6d6, 0x1f6d7, 2],
  [0x1f6dd, 0x1f6df, 2],
  [0x1f6fb, 0x1f6fc, 2],
  [0x1f7f0, 0x1f7f0, 2],
  [0x1f90c, 0x1f90c, 2],
  [0x1f93b, 0x1f93b, 1],
  [0x1f946, 0x1f946, 1],
  [0x1f972, 0x1f972, 2],
  [0x1f977, 0x1f979, 2],
  [0x1f9a3, 0x1f9a4, 2],
  [0x1f9ab, 0x1f9ad, 2],
  [0x1f9cb, 0x1f9cc, 2],
  [0x1fa74, 0x1fa74, 2],
  [0x1fa7b, 0x1fa7c, 2],
  [0x1fa83, 0x1fa86, 2],
  [0x1fa96, 0x1faac, 2],
  [0x1fab0, 0x1faba, 2],
  [0x1fac0, 0x1fac5, 2],
  [0x1fad0, 0x1fad9, 2],
  [0x1fae0, 0x1fae7, 2],
  [0x1faf0, 0x1faf6, 2],
];

function glibcOverride(cp: number): Width | undefined {
  let lo = 0;
  let hi = GLIBC_RANGES.length - 1;
  if (cp < GLIBC_RANGES[0][0] || cp > GLIBC_RANGES[hi][1]) return undefined;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    const [first, last, width] = GLIBC_RANGES[mid];
    if (cp < first) hi = mid - 1;
    else if (cp > last) lo = mid + 1;
    else return width;
  }
  return undefined;
}

// A code point of each width in the Unicode 11 table: the widget's joining
// of a code point to the one before depends on its width alone.
const OF_WIDTH: Record<Width, number> = { 0: 0x0301, 1: 0x61, 2: 0x4e00 };

/** The Unicode 11 widths with glibc's own where they differ. */
export function glibcWidths(): IUnicodeVersionProvider {
  let base: IUnicodeVersionProvider | undefined;
  new Unicode11Addon().activate({ unicode: { register: (p: IUnicodeVersionProvider) => (base = p) } } as unknown as Terminal);
  const v11 = base!;
  return {
    version: "glibc",
    wcwidth: (cp) => glibcOverride(cp) ?? v11.wcwidth(cp),
    charProperties: (cp, preceding) => {
      const width = glibcOverride(cp);
      return v11.charProperties(width === undefined ? cp : OF_WIDTH[width], preceding);
    },
  };
}

let provider: IUnicodeVersionProvider | undefined;

/** Makes the widget count cells as glibc does. */
export function countCellsAsGlibc(term: Terminal): void {
  provider ??= glibcWidths();
  term.unicode.register(provider);
  term.unicode.activeVersion = provider.version;
}
