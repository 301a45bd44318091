import type { ThemeScheme } from "./scheme";

export type ImportedScheme = { name: string; scheme: ThemeScheme };

const FALLBACK_BASE = {
  background: "#0d0f11",
  foreground: "#e8eaed",
  cursor: "#4a90d9",
  selection: "#3e4451",
};

const FALLBACK_ANSI = [
  "#000000", "#cd3131", "#0dbc79", "#e5e510", "#2472c8", "#bc3fbc", "#11a8cd", "#e5e5e5",
  "#666666", "#f14c4c", "#23d18b", "#f5f543", "#3b8eea", "#d670d6", "#29b8db", "#ffffff",
];

const HEX_COLOUR = /^#[0-9a-fA-F]{6}$/;

export function pickColour(value: unknown, fallback: string): string {
  return typeof value === "string" && HEX_COLOUR.test(value) ? value.toLowerCase() : fallback;
}

type Source = Record<string, unknown>;

function build(source: Source, base: [string, string, string, string], ansi: readonly string[]): ThemeScheme {
  return {
    background: pickColour(source[base[0]], FALLBACK_BASE.background),
    foreground: pickColour(source[base[1]], FALLBACK_BASE.foreground),
    cursor: pickColour(source[base[2]], FALLBACK_BASE.cursor),
    selection: pickColour(source[base[3]], FALLBACK_BASE.selection),
    ansi: ansi.map((key, i) => pickColour(source[key], FALLBACK_ANSI[i])),
  };
}

function asObject(value: unknown): Source {
  if (value === null || typeof value !== "object") throw new Error("colour scheme file does not hold an object");
  return value as Source;
}

const WT_ANSI = [
  "black", "red", "green", "yellow", "blue", "purple", "cyan", "white",
  "brightBlack", "brightRed", "brightGreen", "brightYellow", "brightBlue", "brightPurple", "brightCyan", "brightWhite",
];

export function fromWindowsTerminal(value: unknown): ImportedScheme {
  const obj = asObject(value);
  return {
    name: typeof obj.name === "string" ? obj.name : "Windows Terminal import",
    scheme: build(obj, ["background", "foreground", "cursorColor", "selectionBackground"], WT_ANSI),
  };
}

const VS_NAMES = ["Black", "Red", "Green", "Yellow", "Blue", "Magenta", "Cyan", "White"];
const VS_ANSI = [...VS_NAMES.map((n) => `terminal.ansi${n}`), ...VS_NAMES.map((n) => `terminal.ansiBright${n}`)];

export function fromVsCode(value: unknown): ImportedScheme {
  const obj = asObject(value);
  const colours = obj.colors !== null && typeof obj.colors === "object" ? (obj.colors as Source) : obj;
  return {
    name: typeof obj.name === "string" ? obj.name : "VS Code import",
    scheme: build(
      colours,
      ["terminal.background", "terminal.foreground", "terminalCursor.foreground", "terminal.selectionBackground"],
      VS_ANSI,
    ),
  };
}

function pairs(dict: Element): [string, Element][] {
  const children = Array.from(dict.children);
  const out: [string, Element][] = [];
  for (let i = 0; i + 1 < children.length; i += 2) out.push([children[i].textContent ?? "", children[i + 1]]);
  return out;
}

function componentHex(value: number): string {
  return Math.round(value * 255).toString(16).padStart(2, "0");
}

function iTermColour(dict: Element): string {
  const parts: Record<string, number> = {};
  for (const [key, value] of pairs(dict)) {
    const text = value.textContent ?? "";
    if (key === "" || text === "") continue;
    parts[key] = Number(text);
  }
  const c = (k: string) => componentHex(parts[k] ?? 0);
  return `#${c("Red Component")}${c("Green Component")}${c("Blue Component")}`;
}

export function fromITerm(text: string): ImportedScheme {
  const doc = new DOMParser().parseFromString(text, "application/xml");
  if (doc.getElementsByTagName("parsererror").length > 0) throw new Error("colour scheme file is not valid XML");
  const root = doc.documentElement;
  const top = root && root.nodeName === "plist" ? Array.from(root.children).find((e) => e.nodeName === "dict") : undefined;
  const colours: Source = {};
  if (top) {
    for (const [key, value] of pairs(top)) {
      if (value.nodeName !== "dict") continue;
      colours[key] = iTermColour(value);
    }
  }
  const ansi = Array.from({ length: 16 }, (_, i) => `Ansi ${i} Color`);
  return {
    name: "iTerm2 import",
    scheme: build(colours, ["Background Color", "Foreground Color", "Cursor Color", "Selection Color"], ansi),
  };
}

/** Picks the reader by the file name and converts the text. */
export function convertSchemeFile(fileName: string, text: string): ImportedScheme {
  if (fileName.endsWith(".itermcolors")) return fromITerm(text);
  const value = JSON.parse(text) as unknown;
  return fileName.toLowerCase().includes("vscode") ? fromVsCode(value) : fromWindowsTerminal(value);
}

/** The theme's file name: runs of other characters become one "-", then lower case. */
export function schemeFileName(name: string): string {
  return name.replace(/[^A-Za-z0-9_-]+/g, "-").toLowerCase();
}
