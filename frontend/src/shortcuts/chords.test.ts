import { beforeEach, describe, expect, it } from "vitest";
import { DEFAULT_SHORTCUTS, loadShortcuts, SHORTCUTS_KEY } from "../config/shortcuts";
import { chordConflicts, conflictText, eventChord, normaliseChord, recordedChord, wholeChord } from "./chords";

// A key event as the listeners see it: the key and its modifiers.
const key = (k: string, mods: Partial<Record<"ctrlKey" | "altKey" | "shiftKey" | "metaKey", boolean>> = {}) => ({
  key: k,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  metaKey: false,
  ...mods,
});

describe("normaliseChord", () => {
  it.each([
    ["Ctrl+Shift+T", "CTRL+SHIFT+T"],
    ["shift+ctrl+t", "CTRL+SHIFT+T"],
    [" Meta + Shift+Alt+Ctrl+k ", "CTRL+ALT+SHIFT+META+K"],
    ["Control+K", "CONTROL+K"],
    ["Ctrl++", "CTRL"],
    ["B+A+Ctrl", "CTRL+A+B"],
    ["", ""],
  ])("%j → %j", (text, chord) => expect(normaliseChord(text)).toBe(chord));
});

describe("eventChord", () => {
  it.each([
    [key("P", { ctrlKey: true, shiftKey: true }), "CTRL+SHIFT+P"],
    [key("p", { ctrlKey: true, altKey: true }), "CTRL+ALT+P"],
    [key("F12", { ctrlKey: true, shiftKey: true }), "CTRL+SHIFT+F12"],
    [key("ArrowUp", { ctrlKey: true }), "CTRL+ARROWUP"],
    [key("Control", { ctrlKey: true }), "CTRL"],
    [key("Shift", { shiftKey: true, ctrlKey: true }), "CTRL+SHIFT"],
  ])("%j → %s", (e, chord) => expect(eventChord(e)).toBe(chord));
});

describe("whole chords", () => {
  it.each([
    ["shift+ctrl+p", "Ctrl+Shift+P"],
    [" Alt + meta + f2 ", "Alt+Meta+F2"],
    ["ctrl+arrowup", "Ctrl+ArrowUp"],
    ["ctrl+ctrl+k", "Ctrl+K"],
    ["F5", "F5"],
    ["shift+f5", "Shift+F5"],
    ["shift", null],
    ["shift+ctrl", null],
    ["shift+ctrl+", null],
    ["shift+p", null],
    ["p", null],
    ["Enter", null],
    ["ctrl+p+q", null],
    ["ctrl+pq", null],
    ["Control+K", null],
    ["", null],
  ])("%j → %j", (text, chord) => expect(wholeChord(text)).toBe(chord));

  it.each([
    [key("P", { ctrlKey: true, shiftKey: true }), "Ctrl+Shift+P"],
    [key("k", { ctrlKey: true, altKey: true }), "Ctrl+Alt+K"],
    [key("F12"), "F12"],
    [key("Shift", { shiftKey: true, ctrlKey: true }), null],
    [key("P", { shiftKey: true }), null],
    [key("+", { shiftKey: true, ctrlKey: true }), null],
    [key(" ", { ctrlKey: true }), null],
    [key("a"), null],
  ])("press %j records %j", (e, chord) => expect(recordedChord(e)).toBe(chord));
});

describe("conflicts", () => {
  it("names the other commands bound to one chord, whatever the writing", () => {
    const list = DEFAULT_SHORTCUTS.map((s) => (s.command === "terminal.new" ? { ...s, keys: "shift+ctrl+p" } : s));
    const conflicts = chordConflicts(list);
    expect([...conflicts.entries()]).toEqual([["CTRL+SHIFT+P", ["terminal.new", "palette.open"]]]);
    expect(conflictText(conflicts, "terminal.new", "shift+ctrl+p")).toBe("Conflicts with palette.open");
    expect(conflictText(conflicts, "palette.open", "Ctrl+Shift+P")).toBe("Conflicts with terminal.new");
    expect(conflictText(conflicts, "pane.splitDown", "Ctrl+Shift+E")).toBeNull();
  });
});

describe("stored bindings", () => {
  beforeEach(() => window.localStorage.clear());
  const keysOf = () => Object.fromEntries(loadShortcuts().map((s) => [s.command, s.keys]));

  it.each([
    ["missing", null, {}],
    ["not JSON", "{nope", {}],
    ["not an array", JSON.stringify({ command: "palette.open", keys: "x" }), {}],
    [
      "a rebinding, later wins, junk and unknown commands ignored",
      JSON.stringify([
        { command: "palette.open", keys: "ctrl+alt+j" },
        { command: "palette.open", keys: "ctrl+alt+k" },
        { command: "nope.cmd", keys: "F1" },
        { command: "ai.open" },
        "junk",
        null,
      ]),
      { "palette.open": "ctrl+alt+k" },
    ],
  ])("%s", (_, stored, changed) => {
    if (stored !== null) window.localStorage.setItem(SHORTCUTS_KEY, stored);
    const expected = Object.fromEntries(DEFAULT_SHORTCUTS.map((s) => [s.command, s.keys]));
    expect(keysOf()).toEqual({ ...expected, ...changed });
    expect(loadShortcuts().map((s) => s.command)).toEqual(DEFAULT_SHORTCUTS.map((s) => s.command));
  });
});
