import { describe, expect, it } from "vitest";
import { convertSchemeFile, schemeFileName } from "./importers";

const FALLBACK_ANSI = [
  "#000000", "#cd3131", "#0dbc79", "#e5e510", "#2472c8", "#bc3fbc", "#11a8cd", "#e5e5e5",
  "#666666", "#f14c4c", "#23d18b", "#f5f543", "#3b8eea", "#d670d6", "#29b8db", "#ffffff",
];

const colour = (key: string, [r, g, b]: number[], extra = "") => `
    <key>${key}</key>
    <dict>
      <key>Alpha Component</key><real>1</real>
      <key>Blue Component</key><real>${b}</real>
      <key>Color Space</key><string>sRGB</string>
      <key>Green Component</key><real>${g}</real>
      <key>Red Component</key><real>${r}</real>${extra}
    </dict>`;
const plist = (body: string) =>
  `<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n<plist version="1.0"><dict>${body}</dict></plist>`;

describe("scheme importers", () => {
  it.each([
    {
      name: "Windows Terminal: capital hex is lower-cased, three digits fall back",
      file: "scheme.json",
      text: JSON.stringify({ name: "Campbell", background: "#0C0C0C", red: "#C50F1F", green: "#abc", purple: "#881798", cursorColor: "red" }),
      expect: { name: "Campbell", background: "#0c0c0c", cursor: "#4a90d9", ansi: { 1: "#c50f1f", 2: "#0dbc79", 5: "#881798" } },
    },
    {
      name: "Windows Terminal without a name",
      file: "mine.json",
      text: JSON.stringify({ foreground: "#112233", selectionBackground: "rgba(1,2,3,0.5)", brightWhite: "#FEFEFE" }),
      expect: { name: "Windows Terminal import", foreground: "#112233", selection: "#3e4451", ansi: { 15: "#fefefe" } },
    },
    {
      name: "VS Code with colors",
      file: "My-VSCode-Theme.json",
      text: JSON.stringify({ name: "Night", colors: { "terminal.background": "#101010", "terminal.ansiBrightBlue": "#0000FF", "terminalCursor.foreground": "#ff0000" } }),
      expect: { name: "Night", background: "#101010", cursor: "#ff0000", ansi: { 12: "#0000ff" } },
    },
    {
      name: "VS Code without colors reads the top level",
      file: "vscode.json",
      text: JSON.stringify({ "terminal.foreground": "#eeeeee", "terminal.ansiMagenta": "#aa00aa" }),
      expect: { name: "VS Code import", foreground: "#eeeeee", ansi: { 5: "#aa00aa" } },
    },
    {
      name: "iTerm2 components rounded to hex; out-of-range falls back",
      file: "nice.itermcolors",
      text: plist(
        colour("Background Color", [0, 0.5, 1]) +
          colour("Ansi 1 Color", [1, 0, 0]) +
          colour("Ansi 2 Color", [1.5, 0, 0]) +
          colour("Ansi 3 Color", [-0.1, 0, 0]) +
          "<key>Ansi 4 Color</key><string>not a dict</string>" +
          colour("Cursor Color", [0.2, 0.2, 0.2]),
      ),
      expect: { name: "iTerm2 import", background: "#0080ff", cursor: "#333333", ansi: { 1: "#ff0000", 2: "#0dbc79", 3: "#e5e510", 4: "#2472c8" } },
    },
    {
      name: "iTerm2 missing components count as 0",
      file: "x.itermcolors",
      text: plist("<key>Foreground Color</key><dict><key>Green Component</key><real>1</real></dict>"),
      expect: { name: "iTerm2 import", foreground: "#00ff00" },
    },
  ])("$name", ({ file, text, expect: want }) => {
    const { name, scheme } = convertSchemeFile(file, text);
    expect(name).toBe(want.name);
    for (const key of ["background", "foreground", "cursor", "selection"] as const) {
      if (key in want) expect(scheme[key]).toBe((want as Record<string, unknown>)[key]);
    }
    const ansi = [...FALLBACK_ANSI];
    for (const [i, c] of Object.entries(want.ansi ?? {})) ansi[Number(i)] = c;
    expect(scheme.ansi).toEqual(ansi);
  });

  it("rejects a file that is not JSON", () => {
    expect(() => convertSchemeFile("theme.json", "{nope")).toThrow();
  });

  it.each([
    ["Windows Terminal import", "windows-terminal-import"],
    ["Solarized Dark (Custom)", "solarized-dark-custom-"],
    ["My_Theme--2", "my_theme--2"],
    ["Ünïcode  name", "-n-code-name"],
  ])("file name of %j is %j", (name, file) => {
    expect(schemeFileName(name)).toBe(file);
  });
});
