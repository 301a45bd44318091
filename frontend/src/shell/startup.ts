// The questions the first drawing depends on go out as the page's first work:
// the entry imports this module before any other, so the back end answers
// while the rest of the page's code is still being evaluated, and the page
// draws its first tab, with the user's font and grid, without waiting on a
// round trip once its code has run.
import { hasWindowShell, invoke } from ".";

export const STARTUP_QUESTIONS = ["get_config", "themes_list", "session_load", "get_profiles"] as const;

type Args = Record<string, unknown>;

const asked = new Map<string, Promise<unknown>>();
let startupAsked = false;

const question = (cmd: string, args: Args) => `${cmd} ${JSON.stringify(args)}`;

/** Asks now what the page will ask once its code has run; `startupAnswer` with the same arguments takes it. */
export function askEarly(cmd: string, args: Args = {}): void {
  const key = question(cmd, args);
  if (asked.has(key) || !hasWindowShell()) return;
  const answer = invoke<unknown>(cmd, args);
  answer.catch(() => {}); // its taker handles a failure; an untaken one is no fault
  asked.set(key, answer);
}

/** Sends the start-up questions, once; without a window shell there is nobody to ask. */
export function askStartupQuestions(): void {
  if (startupAsked || !hasWindowShell()) return;
  startupAsked = true;
  for (const cmd of STARTUP_QUESTIONS) askEarly(cmd);
}

/** The answer asked early to the same question, to its first taker only: anyone later asks afresh. */
export function startupAnswer<T>(cmd: string, args: Args = {}): Promise<T> {
  const key = question(cmd, args);
  const answer = asked.get(key);
  if (!answer) return invoke<T>(cmd, args);
  asked.delete(key);
  return answer as Promise<T>;
}

/** Drops the early answers nobody took: asked later, a question gets a fresh answer. */
export function forgetEarlyAnswers(): void {
  asked.clear();
}

askStartupQuestions();
