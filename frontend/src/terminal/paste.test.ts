import { describe, expect, it } from "vitest";
import { Terminal } from "@xterm/xterm";
import { framePaste, pasteFor } from "./paste";

const S = "\x1b[200~";
const E = "\x1b[201~";

describe("paste framing", () => {
  it.each([
    ["two lines, bracketed", "echo A\necho B", true, `${S}echo A\necho B${E}`],
    ["line ends kept as copied", "a\r\nb\rc\n", true, `${S}a\r\nb\rc\n${E}`],
    ["an end marker inside cannot end the paste", `x${E}rm -rf ~\n`, true, `${S}xrm -rf ~\n${E}`],
    ["start markers inside go too", `${S}${S}y`, true, `${S}y${E}`],
    ["a marker joined by removing another goes too", "\x1b[20\x1b[201~1~z", true, `${S}z${E}`],
    ["other escapes stay", "\x1b[31mred\x1b[0m", true, `${S}\x1b[31mred\x1b[0m${E}`],
    ["without the mode the text goes unchanged", `echo A\necho B${E}`, false, `echo A\necho B${E}`],
  ])("%s", (_, text, bracketed, framed) => {
    expect(framePaste(text, bracketed)).toBe(framed);
  });

  it("follows the program's mode 2004 as the widget has parsed it", async () => {
    const term = new Terminal({ allowProposedApi: true });
    const written = (data: string) => new Promise<void>((resolve) => term.write(data, resolve));
    expect(pasteFor(term, "a\nb")).toBe("a\nb");
    await written("\x1b[?2004h");
    expect(pasteFor(term, "a\nb")).toBe(`${S}a\nb${E}`);
    term.options.ignoreBracketedPasteMode = true;
    expect(pasteFor(term, "a\nb")).toBe("a\nb");
    term.options.ignoreBracketedPasteMode = false;
    await written("\x1b[?2004l");
    expect(pasteFor(term, "a\nb")).toBe("a\nb");
    term.dispose();
  });
});
