import { describe, expect, it } from "vitest";
import { MARK_CARRY_LIMIT, markFrom, Osc133Parser, type Mark, type MarkEvent } from "./osc133";

const marks = (events: MarkEvent[]): Mark[] => events.map(({ at: _at, ...m }) => m);

const E = "\x1b";
const BEL = "\x07";
const ST = `${E}\\`;

describe("Osc133Parser", () => {
  it.each<[string, string[], Mark[]]>([
    ["C with a command, D with exit=", [`${E}]133;C;command=git status${BEL}`, `out${E}]133;D;exit=1${BEL}`], [
      { kind: "command-start", command: "git status" },
      { kind: "command-end", exitCode: 1 },
    ]],
    ["bare numeric exit and ST", [`${E}]133;D;0${ST}`], [{ kind: "command-end", exitCode: 0 }]],
    ["negative exit", [`${E}]133;D;exit=-2${BEL}`], [{ kind: "command-end", exitCode: -2 }]],
    ["empty exit= gives no code", [`${E}]133;D;exit=${BEL}`], [{ kind: "command-end" }]],
    ["exit= wins over a bare number", [`${E}]133;D;7;exit=x${BEL}`], [{ kind: "command-end" }]],
    ["C with an empty command", [`${E}]133;C;command=${BEL}`], [{ kind: "command-start" }]],
    ["a command holding ; is cut there", [`${E}]133;C;command=a;b${BEL}`], [{ kind: "command-start", command: "a" }]],
    [
      "a command escaped by the scripts arrives whole",
      [`${E}]133;C;command=kill %251 2>/dev/null%3B clear%0Aecho%09done${BEL}`],
      [{ kind: "command-start", command: "kill %1 2>/dev/null; clear\necho\tdone" }],
    ],
    [
      "a % that starts no ASCII code stays as it is",
      [`${E}]133;C;command=printf %s 100% %zz %C3%A9${BEL}`],
      [{ kind: "command-start", command: "printf %s 100% %zz %C3%A9" }],
    ],
    ["A and B, unknown and empty marks", [`${E}]133;A${BEL}${E}]133;B${BEL}${E}]133;Z${BEL}${E}]133;${BEL}`], [
      { kind: "prompt-start" },
      { kind: "command-input" },
    ]],
    ["the first terminator wins", [`${E}]133;D;exit=3${ST}x${BEL}`], [{ kind: "command-end", exitCode: 3 }]],
    ["split after five characters", [`abc${E}]13`, `3;D;exit=4${BEL}`], [{ kind: "command-end", exitCode: 4 }]],
    ["split before BEL", [`${E}]133;D;exit=5`, BEL], [{ kind: "command-end", exitCode: 5 }]],
    ["split inside ST", [`${E}]133;D;exit=6${E}`, "\\"], [{ kind: "command-end", exitCode: 6 }]],
    ["many pieces", [E, "]", "133", ";C;comm", "and=ls", BEL], [{ kind: "command-start", command: "ls" }]],
    ["a non-ASCII command", ["\x1b]133;C;command=echo 𝄞é\x07"], [{ kind: "command-start", command: "echo 𝄞é" }]],
  ])("%s", (_name, pieces, expected) => {
    const parser = new Osc133Parser();
    expect(marks(pieces.flatMap((p) => parser.push(p)))).toEqual(expected);
    expect(parser.carry.length).toBeLessThanOrEqual(8);
  });

  it("carries only a mark or screen switch cut off at the end, never plain text or finished sequences", () => {
    const parser = new Osc133Parser();
    for (const [text, carry] of [
      ["hello 𝄞𝄞𝄞𝄞", ""],
      [`${E}]133;A${BEL}tail`, ""],
      [`x${E}[0m\r\n`, ""],
      [`x${E}]13`, `${E}]13`],
      [`3;A${BEL}y${E}[?104`, `${E}[?104`],
      [`9h${E}`, E],
      [`[?1049`, `${E}[?1049`],
    ]) {
      parser.push(text);
      expect(parser.carry).toBe(carry);
    }
    // The switch cut twice over still counts.
    expect(parser.alternateScreen).toBe(true);
    parser.push("l");
    expect(parser.alternateScreen).toBe(false);
  });

  it("an unterminated mark over 4,096 characters loses its tail; the rest reads as new text", () => {
    const parser = new Osc133Parser();
    const long = `${E}]133;C;command=${"x".repeat(5000)}`;
    expect(parser.push(long)).toEqual([]);
    expect(parser.carry).toBe(long.slice(0, MARK_CARRY_LIMIT));
    expect(marks(parser.push(`${BEL}${E}]133;D;exit=0${BEL}`))).toEqual([
      { kind: "command-start", command: "x".repeat(MARK_CARRY_LIMIT - 16) },
      { kind: "command-end", exitCode: 0 },
    ]);
  });

  it("tells where each mark ends in the pushed text", () => {
    const parser = new Osc133Parser();
    expect(parser.push(`ab${E}]133;A${BEL}cd${E}]133;B${ST}`).map((e) => e.at)).toEqual([10, 21]);
    parser.push(`x${E}]133;D;ex`);
    expect(parser.push(`it=1${BEL}tail`).map((e) => e.at)).toEqual([5]);
    parser.push(`${E}]1`);
    expect(parser.push(`33;A${BEL}`).map((e) => e.at)).toEqual([5]);
  });

  it.each<[string, string[], boolean]>([
    ["enter", ["\x1b[?1049h"], true],
    ["enter then leave", ["\x1b[?1049hvim\x1b[?1049l"], false],
    ["leave then enter", ["\x1b[?1049l\x1b[?1049h"], true],
    ["other modes are not looked at", ["\x1b[?1049h", "\x1b[?47l\x1b[?1047l"], true],
    ["plain text keeps the flag", ["\x1b[?1049h", "text"], true],
    ["split across messages", ["abc\x1b[?10", "49h"], true],
    ["leave split across messages", ["\x1b[?1049h", "x\x1b[?104", "9l"], false],
  ])("alternate screen: %s", (_name, pieces, flag) => {
    const parser = new Osc133Parser();
    for (const p of pieces) parser.push(p);
    expect(parser.alternateScreen).toBe(flag);
  });
});

describe("markFrom", () => {
  const bytes = (s: string) => new TextEncoder().encode(s);
  const dashes = "-".repeat(20);

  it.each<[string, string, number]>([
    ["plain text", "hello ] world ?", -1],
    ["colours only", `${E}[1;31mred${E}[0m and [x] or a?b ${dashes}`, -1],
    ["a mark", `out${E}]133;D;0${BEL}${dashes}`, 0],
    ["another OSC counts as a maybe", `${E}]0;title${BEL}${dashes}`, 0],
    ["a screen switch", `${E}[?1049h${dashes}`, 0],
    ["a mark cut after its ESC ]", `${dashes}${E}]13`, 0],
    ["a switch cut after its ?", `${dashes}${E}[?10`, 0],
    ["an ESC at the end", `${dashes}${E}`, 20],
    ["an ESC [ at the end", `${dashes}${E}[`, 20],
    ["a colour cut at the end", `${dashes}${E}[0;3`, -1],
  ])("%s", (_name, text, expected) => {
    expect(markFrom(bytes(text))).toBe(expected);
  });

  it("reading only from where it says changes no mark nor the screen flag, wherever the output is cut", () => {
    const sgr = (s: string) => `${E}[1;3${s.length % 7}m${s}${E}[0m`;
    const stream = [
      sgr("listing [a] of 3?"), `${E}]133;C;command=ls${BEL}`, sgr("one"), `${E}[?1049h`, sgr("full screen"),
      `${E}[?1049l`, sgr("done"), `${E}]133;D;0${ST}`, sgr("prompt"),
    ].join("");
    // ASCII throughout: a byte's index is its character's.
    const run = (pieces: string[], skip: boolean) => {
      const parser = new Osc133Parser();
      const seen: unknown[] = [];
      for (const p of pieces) {
        const from = skip && !parser.carry ? markFrom(bytes(p)) : 0;
        if (from >= 0) seen.push(...marks(parser.push(p.slice(from))));
        seen.push(parser.alternateScreen);
      }
      return seen;
    };
    for (let i = 1; i < stream.length; i++)
      for (let j = i; j < stream.length; j++) {
        const pieces = [stream.slice(0, i), stream.slice(i, j), stream.slice(j)];
        expect(run(pieces, true), `cut at ${i} and ${j}`).toEqual(run(pieces, false));
      }
  });
});
