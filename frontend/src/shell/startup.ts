// The questions the first drawing depends on go out as the page's first work:
// the entry imports this module before any other, so the back end answers
// while the rest of the page's code is still being evaluated, and the page
// draws its first tab, with the user's font and grid, without waiting on a
// round trip once its code has run.
import { dropEarlyAnswers, earlyAnswer, hasWindowShell, invoke } from ".";
import { type Args, questionKey, STARTUP_QUESTIONS } from "./earlyQuestions";

export { STARTUP_QUESTIONS } from "./earlyQuestions";

const asked = new Map<string, Promise<unknown>>();
let startupAsked = false;
// The questions the shell's replies given with the page answered (automation reads them).
const takenEarly: string[] = [];

/** Keys of the questions the replies given with the page answered. */
export const earlyTaken = (): readonly string[] => takenEarly;

function givenWithPage<T>(key: string): Promise<T> | null {
  const answer = earlyAnswer<T>(key);
  if (answer) takenEarly.push(key);
  return answer;
}

/**
 * Asks now what the page will ask once its code has run; `startupAnswer` with
 * the same arguments takes it. The shell's answer given with the page, where
 * there is one, spares the round trip.
 */
export function askEarly(cmd: string, args: Args = {}): void {
  const key = questionKey(cmd, args);
  if (asked.has(key) || !hasWindowShell()) return;
  const answer = givenWithPage<unknown>(key) ?? invoke<unknown>(cmd, args);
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
  const key = questionKey(cmd, args);
  const answer = asked.get(key);
  if (!answer) return givenWithPage<T>(key) ?? invoke<T>(cmd, args);
  asked.delete(key);
  return answer as Promise<T>;
}

/** Drops the early answers nobody took: asked later, a question gets a fresh answer. */
export function forgetEarlyAnswers(): void {
  asked.clear();
  dropEarlyAnswers();
}

askStartupQuestions();
