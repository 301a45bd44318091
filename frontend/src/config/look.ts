import { startupAnswer } from "../shell/startup";
import { isThemeScheme, type ThemeScheme } from "../theme/scheme";
import type { AppConfig } from "./schema";

/** Sets `data-theme`; "system" follows the web view's preference as it is now. */
export function setLook(theme: AppConfig["theme"]): void {
  let look: "dark" | "light" = theme === "light" ? "light" : "dark";
  if (theme === "system") {
    const prefersLight =
      typeof window.matchMedia === "function" && window.matchMedia("(prefers-color-scheme: light)").matches;
    look = prefersLight ? "light" : "dark";
  }
  document.documentElement.setAttribute("data-theme", look);
}

// The last answer for each scheme name: a pane made once its scheme is in
// draws in its colours from its first frame.
const loaded = new Map<string, ThemeScheme>();

export async function loadScheme(name: string): Promise<ThemeScheme> {
  const scheme = await startupAnswer<unknown>("theme_load", { name });
  if (!isThemeScheme(scheme)) throw "theme_load answered an invalid colour scheme";
  loaded.set(name, scheme);
  return scheme;
}

/** The scheme as it was last loaded, if it was. */
export function loadedScheme(name: string): ThemeScheme | undefined {
  return loaded.get(name);
}

/** Puts the scheme's colours on the root element's own style. */
export function setSchemeVariables(name: string, scheme: ThemeScheme): void {
  const root = document.documentElement;
  root.setAttribute("data-color-scheme", name);
  root.style.setProperty("--term-bg", scheme.background);
  root.style.setProperty("--term-fg", scheme.foreground);
  root.style.setProperty("--term-cursor", scheme.cursor);
  root.style.setProperty("--term-selection", scheme.selection);
  scheme.ansi.forEach((colour, i) => root.style.setProperty(`--term-ansi-${i}`, colour));
}

export async function applyScheme(name: string): Promise<void> {
  setSchemeVariables(name, await loadScheme(name));
}
