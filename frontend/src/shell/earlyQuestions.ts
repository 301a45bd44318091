// The questions the page asks as its first work, free of its runtime: the
// build writes them beside the page (early-questions.json) and the window
// shell answers them before the page runs, with the page. The page takes
// those answers at once instead of waiting a round trip, so its first tab is
// drawn in the task that runs its code, not after a first empty frame.
import { fontsQuestionFor, terminalFontStack } from "../config/fontNames.ts";
import { DEFAULT_CONFIG } from "../config/schema.ts";

export type Args = Record<string, unknown>;
export type Question = { key: string; cmd: string; args: Args };

export const STARTUP_QUESTIONS = ["get_config", "themes_list", "session_load", "get_profiles"] as const;

/** What names a question among the early ones and their answers. */
export const questionKey = (cmd: string, args: Args) => `${cmd} ${JSON.stringify(args)}`;

const question = (cmd: string, args: Args = {}): Question => ({ key: questionKey(cmd, args), cmd, args });

/**
 * The default look's questions: its colour scheme, which names of the page's
 * font stacks (`pageStacks`) and of the default font are unknown here, and
 * the family `system-ui` draws in.
 */
export function lookQuestions(pageStacks: string[]): Question[] {
  const fonts = fontsQuestionFor([...pageStacks, terminalFontStack(DEFAULT_CONFIG.fontFamily)]);
  return [
    question("theme_load", { name: DEFAULT_CONFIG.colorScheme }),
    ...(fonts ? [question("fonts_unknown", fonts)] : []),
    question("fonts_system_ui"),
  ];
}

/** Every early question, for a page whose own font stacks are `pageStacks`. */
export function earlyQuestions(pageStacks: string[]): Question[] {
  return [...STARTUP_QUESTIONS.map((cmd) => question(cmd)), ...lookQuestions(pageStacks)];
}
