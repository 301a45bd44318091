// First: it sends the questions the first drawing waits for.
import { forgetEarlyAnswers } from "./shell/startup";
import "./config/earlyLook";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { AppShell } from "./app/AppShell";
import { installInspector } from "./app/inspect";
import { restoreAtStartup } from "./layout/persistence";
import { answerCaretHidden } from "./shell";
import { widgetHasKeyboard } from "./terminal/registry";
import "./styles.css";

const root = document.getElementById("root");
if (!root) throw new Error("Root element #root not found");
installInspector();
answerCaretHidden(widgetHasKeyboard);
// The first drawing waits a moment for the start-up restore, whose answers
// (the configuration among them) the back end gives in milliseconds: the
// first tab is then drawn with the window's chrome and its shell started in
// the same task, not in a second drawing after the first one's effects. Past
// the wait the window is drawn without it and restores once they are in.
const RESTORE_WAIT_MS = 150;
let waited = false;
// It is drawn in this task: left to React's scheduler, the first drawing
// would wait a task behind whatever the page has queued meanwhile.
void Promise.race([
  restoreAtStartup(() => waited).catch(() => false),
  new Promise<boolean>((resolve) =>
    setTimeout(() => {
      waited = true;
      resolve(false);
    }, RESTORE_WAIT_MS),
  ),
]).then((restored) => {
  const app = createRoot(root);
  flushSync(() => app.render(<AppShell restored={restored} />));
  // What the first drawing did not take is no longer news.
  forgetEarlyAnswers();
});
