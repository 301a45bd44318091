import type { ITheme } from "@xterm/xterm";
import type { ThemeScheme } from "../theme/scheme";

export const INITIAL_PALETTE: ITheme = {
  background: "#0d0f11",
  foreground: "#e8eaed",
  cursor: "#4a90d9",
  cursorAccent: "#0d0f11",
  selectionBackground: "rgba(74,144,217,0.3)",
  black: "#0d0f11",
  red: "#f28b82",
  green: "#81c995",
  yellow: "#fdd663",
  blue: "#4a90d9",
  magenta: "#c792ea",
  cyan: "#82d9c9",
  white: "#e8eaed",
  brightBlack: "#5f6368",
  brightRed: "#f6a8a0",
  brightGreen: "#a8d5b5",
  brightYellow: "#fde68a",
  brightBlue: "#7ab0e3",
  brightMagenta: "#d5aaee",
  brightCyan: "#a8e6e0",
  brightWhite: "#ffffff",
};

const ANSI_KEYS = [
  "black", "red", "green", "yellow", "blue", "magenta", "cyan", "white",
  "brightBlack", "brightRed", "brightGreen", "brightYellow", "brightBlue", "brightMagenta", "brightCyan", "brightWhite",
] as const;

export function schemeToTheme(scheme: ThemeScheme): ITheme {
  const theme: ITheme = {
    background: scheme.background,
    foreground: scheme.foreground,
    cursor: scheme.cursor,
    selectionBackground: scheme.selection,
  };
  ANSI_KEYS.forEach((key, i) => {
    theme[key] = scheme.ansi[i];
  });
  return theme;
}
