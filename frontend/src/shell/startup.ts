// The questions the first drawing depends on go out as the page's first work:
// the entry imports this module before any other, so the back end answers
// while the rest of the page's code is still being evaluated, and the page
// draws its first tab, with the user's font and grid, without waiting on a
// round trip once its code has run.
import { hasWindowShell, invoke } from ".";

export const STARTUP_QUESTIONS = ["get_config", "themes_list", "session_load", "get_profiles"] as const;
export type StartupQuestion = (typeof STARTUP_QUESTIONS)[number];

const asked = new Map<StartupQuestion, Promise<unknown>>();

/** Sends the start-up questions, once; without a window shell there is nobody to ask. */
export function askStartupQuestions(): void {
  if (asked.size > 0 || !hasWindowShell()) return;
  for (const cmd of STARTUP_QUESTIONS) {
    const answer = invoke<unknown>(cmd);
    answer.catch(() => {}); // its taker handles a failure; an untaken one is no fault
    asked.set(cmd, answer);
  }
}

/** The answer asked at start-up, to its first taker only: anyone later asks afresh. */
export function startupAnswer<T>(cmd: StartupQuestion): Promise<T> {
  const answer = asked.get(cmd);
  if (!answer) return invoke<T>(cmd);
  asked.delete(cmd);
  return answer as Promise<T>;
}

askStartupQuestions();
