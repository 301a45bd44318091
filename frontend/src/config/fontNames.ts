// Font stacks as data: the names a CSS family list holds. Free of the page's
// runtime, as the build asks these questions too (see earlyQuestions.ts),
// and free of imports: the build loads it as it stands.

// The stacks of the page's own style sheet, which the page then sets anew.
export const PAGE_FONT_STACKS = ["--font-ui", "--font-mono"] as const;

// Generic names, and the ones the web view takes as generic, are never asked about.
const GENERIC = new Set([
  "serif", "sans-serif", "monospace", "cursive", "fantasy", "system-ui", "ui-serif", "ui-sans-serif",
  "ui-monospace", "ui-rounded", "emoji", "math", "fangsong", "inherit", "initial", "unset", "sans", "mono",
]);
const isGeneric = (name: string) => GENERIC.has(name.toLowerCase()) || name.startsWith("-webkit-");

export type Entry = { text: string; name: string | null };

// A CSS family list, each entry with its family name (null for a generic one).
export function entries(stack: string): Entry[] {
  const out: Entry[] = [];
  let text = "";
  let quote: string | null = null;
  const push = () => {
    const t = text.trim();
    text = "";
    if (!t) return;
    const quoted = /^(["'])(.*)\1$/.exec(t);
    const name = quoted ? quoted[2] : t.replace(/\s+/g, " ");
    out.push({ text: t, name: !quoted && isGeneric(name) ? null : name });
  };
  for (const c of stack) {
    if (quote) {
      text += c;
      if (c === quote) quote = null;
    } else if (c === '"' || c === "'") {
      quote = c;
      text += c;
    } else if (c === ",") push();
    else text += c;
  }
  push();
  return out;
}

/** The family names of a CSS family list, generic families left out. */
export function familyNames(stack: string): string[] {
  return entries(stack).flatMap((e) => (e.name === null ? [] : [e.name]));
}

// Families that carry the private-use glyphs prompts draw with (Powerline
// arrows, Nerd Font icons): the web view's own fallback does not reach them
// for those code points, so a terminal's stack ends in them.
export const GLYPH_FALLBACK_FAMILIES = ["Symbols Nerd Font Mono", "Symbols Nerd Font", "PowerlineSymbols"];

/** A terminal's font stack: `stack`, then the glyph fallbacks it does not name yet. */
export function terminalFontStack(stack: string): string {
  const named = new Set(familyNames(stack).map((n) => n.toLowerCase()));
  const more = GLYPH_FALLBACK_FAMILIES.filter((n) => !named.has(n.toLowerCase()));
  return [stack, ...more.map((n) => `"${n}"`)].join(", ");
}

// The most the back end answers in one question (src/config/commands.hpp
// holds the same two): names, and UTF-8 bytes in one name. A name left out
// of the question simply stays in its stack.
export const MAX_FONT_QUESTION_NAMES = 256;
export const MAX_FONT_NAME_BYTES = 256;

const utf8 = new TextEncoder();

/**
 * The arguments of the question about the names of `stacks`, the first ones
 * first, within the back end's bounds; null when they name none.
 */
export function fontsQuestionFor(stacks: string[]): { families: string[] } | null {
  const families: string[] = [];
  for (const name of new Set(stacks.flatMap(familyNames))) {
    if (families.length === MAX_FONT_QUESTION_NAMES) break;
    if (utf8.encode(name).length <= MAX_FONT_NAME_BYTES) families.push(name);
  }
  return families.length === 0 ? null : { families };
}
