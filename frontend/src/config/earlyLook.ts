// The configuration's answer leads the page to ask for its colour scheme and
// about its fonts before the first drawing, a round trip while the first tab
// waits. Those questions go out with the start-up ones for the default look:
// a configuration that keeps it finds both answers in, and another asks for
// its own as before.
import { askEarly } from "../shell/startup";
import { lookQuestions } from "../shell/earlyQuestions";
import { pageFontStacks } from "./fonts";

export function askLookEarly(): void {
  for (const q of lookQuestions(pageFontStacks())) askEarly(q.cmd, q.args);
}

askLookEarly();
