// A colour theme as the back end sends it: five keys, `ansi` with 16 colours.
export type ThemeScheme = {
  background: string;
  foreground: string;
  cursor: string;
  selection: string;
  ansi: string[];
};

export function isThemeScheme(value: unknown): value is ThemeScheme {
  if (!value || typeof value !== "object") return false;
  const v = value as Record<string, unknown>;
  return (
    ["background", "foreground", "cursor", "selection"].every((k) => typeof v[k] === "string") &&
    Array.isArray(v.ansi) &&
    v.ansi.length === 16 &&
    v.ansi.every((c) => typeof c === "string")
  );
}
