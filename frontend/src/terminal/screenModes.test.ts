import { Terminal } from "@xterm/xterm";
import { afterEach, describe, expect, it } from "vitest";
import { DEVICE_ATTRIBUTES, installScreenModes } from "./screenModes";

const DARK = { background: "#101010", foreground: "#e0e0e0", cursor: "#4a90d9", red: "#ff0000" };

const terms: Terminal[] = [];
afterEach(() => terms.splice(0).forEach((t) => t.dispose()));

function open(cols = 20, rows = 5) {
  const box = document.createElement("div");
  document.body.appendChild(box);
  const term = new Terminal({ rows, cols, scrollback: 10, theme: DARK });
  term.open(box);
  terms.push(term);
  const backgrounds: string[] = [];
  const modes = installScreenModes(term, (bg) => backgrounds.push(bg));
  const replies: string[] = [];
  term.onData((d) => replies.push(d));
  return { term, modes, backgrounds, replies };
}
const parsed = (t: Terminal, data: string) => new Promise<void>((done) => t.write(data, done));
// The screen's lines, below any scroll-back.
const text = (t: Terminal) =>
  Array.from({ length: t.rows }, (_, y) => t.buffer.active.getLine(t.buffer.active.baseY + y)!.translateToString(true)).join(
    "\n",
  );
const cursor = (t: Terminal) => [t.buffer.active.cursorX, t.buffer.active.cursorY];

describe("reverse video (DECSCNM)", () => {
  it("swaps the pane's foreground and background while set, also among other modes of the sequence", async () => {
    const { term, backgrounds } = open();
    const steps: [string, boolean][] = [
      ["\x1b[?5h", true],
      ["\x1b[?5l", false],
      ["\x1b[?25;5;1h", true], // with other modes, which the widget still sets
      ["\x1b[?5h", true], // set twice: stays reversed
      ["\x1b[?1;5l", false],
      ["\x1b[?5h\x1bc", false], // a full reset ends it
    ];
    for (const [seq, reversed] of steps) {
      await parsed(term, seq);
      const theme = term.options.theme!;
      expect([theme.background, theme.foreground], JSON.stringify(seq)).toEqual(
        reversed ? [DARK.foreground, DARK.background] : [DARK.background, DARK.foreground],
      );
      expect(theme.red).toBe(DARK.red);
    }
    expect(backgrounds).toEqual(["#e0e0e0", "#101010", "#e0e0e0", "#101010", "#e0e0e0", "#101010"]);
    // ?25 and ?1 reached the widget in the mixed sequences.
    await parsed(term, "\x1b[?25l\x1b[?1;5h");
    expect(term.modes.applicationCursorKeysMode).toBe(true);
    await parsed(term, "\x1b[?1;5l");
    expect(term.modes.applicationCursorKeysMode).toBe(false);
  });

  it("keeps a new scheme reversed, and DECRQM reports the mode", async () => {
    const { term, modes, replies } = open();
    await parsed(term, "\x1b[?5$p");
    await parsed(term, "\x1b[?5h\x1b[?5$p");
    expect(replies).toEqual(["\x1b[?5;2$y", "\x1b[?5;1$y"]);
    modes.setTheme({ background: "#002b36", foreground: "#fdf6e3" });
    expect(term.options.theme).toMatchObject({ background: "#fdf6e3", foreground: "#002b36", red: DARK.red });
    await parsed(term, "\x1b[?5l");
    expect(term.options.theme).toMatchObject({ background: "#002b36", foreground: "#fdf6e3" });
  });
});

describe("column mode (DECCOLM)", () => {
  it("the pane keeps its width, but each switch resets the margins, clears the screen and homes the cursor", async () => {
    for (const seq of ["\x1b[?3h", "\x1b[?3l", "\x1b[?7;3h"]) {
      const { term } = open();
      await parsed(term, "one\r\ntwo\r\nthree\x1b[2;4r\x1b[4;3H");
      await parsed(term, `${seq}top`);
      expect(term.cols, seq).toBe(20);
      expect(text(term), seq).toBe("top\n\n\n\n");
      expect(cursor(term), seq).toEqual([3, 0]);
      // Margins are the whole screen again: line feeds at the bottom scroll it all.
      await parsed(term, "\x1b[5;1Hbottom\r\nnext");
      expect(text(term), seq).toBe("\n\n\nbottom\nnext");
    }
  });
});

describe("device attributes (DA1)", () => {
  it("answers the VT220 level with the features the widget has, and ignores requests with a parameter", async () => {
    const { term, replies } = open();
    await parsed(term, "\x1b[c\x1b[0c\x1b[1c");
    expect(replies).toEqual([DEVICE_ATTRIBUTES, DEVICE_ATTRIBUTES]);
    expect(DEVICE_ATTRIBUTES).toBe("\x1b[?62;6;22c");
    // Selective erase, which the answer lists, works.
    await parsed(term, '\x1b[Hkeep\x1b[1"qsafe\x1b[0"q gone\x1b[?2J');
    expect(text(term).split("\n")[0]).toBe("    safe");
  });
});
