// The DEC special graphics set as xterm draws it. The widget leaves 0x5F
// ("_") an underscore there, where xterm and the programs drawing with that
// set mean a blank. Its public API has no way to change a set's table, so
// the designations of the set go to its charset service with this table;
// a widget without that service keeps its own.
import type { Terminal } from "@xterm/xterm";

const DEC_SPECIAL_GRAPHICS: Record<string, string> = {
  _: " ",
  "`": "\u25c6",
  a: "\u2592",
  b: "\u2409",
  c: "\u240c",
  d: "\u240d",
  e: "\u240a",
  f: "\u00b0",
  g: "\u00b1",
  h: "\u2424",
  i: "\u240b",
  j: "\u2518",
  k: "\u2510",
  l: "\u250c",
  m: "\u2514",
  n: "\u253c",
  o: "\u23ba",
  p: "\u23bb",
  q: "\u2500",
  r: "\u23bc",
  s: "\u23bd",
  t: "\u251c",
  u: "\u2524",
  v: "\u2534",
  w: "\u252c",
  x: "\u2502",
  y: "\u2264",
  z: "\u2265",
  "{": "\u03c0",
  "|": "\u2260",
  "}": "\u00a3",
  "~": "\u00b7",
};

// ESC ( 0 designates G0, ESC ) 0 G1, ESC * 0 G2, ESC + 0 G3.
const G_SETS: Record<string, number> = { "(": 0, ")": 1, "*": 2, "+": 3 };

type CharsetService = { setgCharset(g: number, charset: Record<string, string>): void };

function charsetService(term: Terminal): CharsetService | null {
  const service = (term as unknown as { _core?: { _charsetService?: Partial<CharsetService> } })._core?._charsetService;
  return typeof service?.setgCharset === "function" ? (service as CharsetService) : null;
}

/** Designations of DEC special graphics take the table above. */
export function drawDecGraphicsAsXterm(term: Terminal): { dispose(): void }[] {
  const service = charsetService(term);
  if (!service) return [];
  return Object.entries(G_SETS).map(([intermediates, g]) =>
    term.parser.registerEscHandler({ intermediates, final: "0" }, () => {
      service.setgCharset(g, DEC_SPECIAL_GRAPHICS);
      return true;
    }),
  );
}
