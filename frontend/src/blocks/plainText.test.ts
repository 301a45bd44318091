import { describe, expect, it } from "vitest";
import { plainText } from "./plainText";

describe("plainText", () => {
  // Output as the shell sent it, and the text a reader sees.
  it.each([
    ["command marks", "plain-out\r\n\x1b]133;D;exit=0\x07", "plain-out\n"],
    ["a mark ended by ESC \\", "a\x1b]133;D;0\x1b\\b", "ab"],
    ["colours and erasing", "\x1b[1;31mred\x1b[0m\x1b[K\r\n", "red\n"],
    ["a progress line overwritten", "10%\r50%\r100%\r\ndone\n", "100%\ndone\n"],
    ["a shorter overwrite keeps the rest", "abcdef\rXY\n", "XYcdef\n"],
    ["backspace", "ab\bc\n", "ac\n"],
    ["charset and keypad switches", "\x1b(B\x1b=x\x1b>", "x"],
    ["an unfinished sequence at the end", "text\x1b]13", "text"],
    ["blanks at line ends", "a  \r\n\tb\t\r\n", "a\n\tb\n"],
    ["bell and other controls", "a\x07b\x00c", "abc"],
    ["wide and astral characters", "日本 😀\n", "日本 😀\n"],
  ])("%s", (_name, output, text) => expect(plainText(output)).toBe(text));
});
