// Font stacks as the web view would draw them, without its slow lookups.
// The web view tries a stack's names in order on every text lookup, and each
// name that no installed font carries costs it a full font match before it
// falls through: on a system without the stacks' named fonts, those misses
// took the window's first layout about 50 ms and the terminal widget's start
// 25 ms more. The back end names the families that neither an installed font
// nor a rule of the system's font configuration knows; text asked for in
// them is drawn in the next family of the stack anyway, so leaving them out
// draws the same text, sooner. Names not yet asked about stay.
// `system-ui` the web view resolves through the font configuration's rules
// for that name, slowly (12 ms of the first layout): the back end names the
// installed family those rules reach, and the stacks name it in its place.
import { startupAnswer } from "../shell/startup";
import { entries, fontsQuestionFor, PAGE_FONT_STACKS, terminalFontStack } from "./fontNames";

export { familyNames, PAGE_FONT_STACKS, terminalFontStack } from "./fontNames";

const unknown = new Set<string>();
// The family `system-ui` draws in, as the back end found it; null until told
// or where nothing matches.
let systemUi: string | null = null;
let sheetStacks: Map<string, string> | null = null;

// A family name as a CSS string.
const quoted = (name: string) =>
  `"${name.replace(/[\\"]|[\u0000-\u001f\u007f]/g, (c) => (c === "\\" || c === '"' ? `\\${c}` : `\\${c.charCodeAt(0).toString(16)} `))}"`;

/**
 * The stack without the names known to be unknown here, and with the family
 * `system-ui` draws in named in its place; a stack left without any entry
 * stays whole.
 */
export function resolvedFontStack(stack: string): string {
  const kept = entries(stack).flatMap((e) => {
    if (e.name !== null) return unknown.has(e.name.toLowerCase()) ? [] : [e.text];
    return systemUi !== null && e.text.toLowerCase() === "system-ui" ? [quoted(systemUi)] : [e.text];
  });
  return kept.length === 0 ? stack : kept.join(", ");
}

/** The family list a terminal widget draws with for the configured `stack`. */
export function terminalFontFamily(stack: string): string {
  return resolvedFontStack(terminalFontStack(stack));
}

// Kept once read from the style sheet, as the page then sets the stacks on
// the root itself; read before the sheet applies (a development server
// injects it after the start-up questions), they are read again later.
function pageStacks(): Map<string, string> {
  if (sheetStacks) return sheetStacks;
  const style = getComputedStyle(document.documentElement);
  const read = new Map(PAGE_FONT_STACKS.map((v) => [v, style.getPropertyValue(v).trim()]));
  if ([...read.values()].some(Boolean)) sheetStacks = read;
  return read;
}

/** The page's own font stacks, as its style sheet gives them. */
export function pageFontStacks(): string[] {
  return [...pageStacks().values()];
}

/** The arguments of the question about the names of the page's stacks and of `stacks`; null when there are none. */
export function fontsQuestion(stacks: string[]): { families: string[] } | null {
  return fontsQuestionFor([...pageFontStacks(), ...stacks]);
}

/**
 * Asks which names of the page's stacks and of `stacks` are unknown here and
 * which family `system-ui` draws in, then sets the page's stacks resolved.
 * Never fails: without an answer every stack stays as it is.
 */
export async function learnFontFamilies(stacks: string[]): Promise<void> {
  const page = pageStacks();
  const question = fontsQuestion(stacks);
  const [names, system] = await Promise.all([
    question ? startupAnswer<unknown>("fonts_unknown", question).catch(() => null) : null,
    startupAnswer<unknown>("fonts_system_ui").catch(() => undefined),
  ]);
  if (Array.isArray(names)) for (const name of names) if (typeof name === "string") unknown.add(name.toLowerCase());
  const toldSystemUi = system === null || typeof system === "string";
  if (toldSystemUi) systemUi = system;
  if (!Array.isArray(names) && !toldSystemUi) return;
  const root = document.documentElement;
  for (const [variable, stack] of page) if (stack) root.style.setProperty(variable, resolvedFontStack(stack));
}
