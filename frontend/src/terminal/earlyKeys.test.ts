import { describe, expect, it } from "vitest";
import { typedText } from "./earlyKeys";

const key = (k: string, more: Partial<KeyboardEvent> = {}) =>
  typedText({ key: k, ctrlKey: false, altKey: false, metaKey: false, isComposing: false, defaultPrevented: false, ...more });

describe("keys typed before a pane's widget opens", () => {
  it.each([
    ["a", "a"],
    ["é", "é"],
    ["😀", "😀"],
    [" ", " "],
    ["Enter", "\r"],
    ["Backspace", "\x7f"],
    ["Tab", "\t"],
    ["Shift", null],
    ["ArrowUp", null],
    ["Dead", null],
    ["F5", null],
  ])("%j sends %j", (k, sent) => expect(key(k)).toBe(sent));

  it("leaves chords, compositions and handled keys to others", () => {
    expect(key("t", { ctrlKey: true })).toBeNull();
    expect(key("x", { altKey: true })).toBeNull();
    expect(key("v", { metaKey: true })).toBeNull();
    expect(key("a", { isComposing: true })).toBeNull();
    expect(key("a", { defaultPrevented: true })).toBeNull();
  });
});
