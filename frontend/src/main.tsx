// First: it sends the questions the first drawing waits for.
import { forgetEarlyAnswers } from "./shell/startup";
import "./config/earlyLook";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { AppShell } from "./app/AppShell";
import { installInspector } from "./app/inspect";
import { askRestoreAnswers } from "./layout/persistence";
import "./styles.css";

const root = document.getElementById("root");
if (!root) throw new Error("Root element #root not found");
installInspector();
// The first drawing waits a moment for the answers the first tab needs, the
// configuration among them: the back end gives them in milliseconds, and a
// page drawn without its tab would spend a frame on the window's chrome
// before the tab's shell starts.
const RESTORE_WAIT_MS = 150;
// It is drawn in this task: left to React's scheduler, the first drawing
// would wait a task behind whatever the page has queued meanwhile.
void Promise.race([askRestoreAnswers().catch(() => {}), new Promise((r) => setTimeout(r, RESTORE_WAIT_MS))]).then(() => {
  const app = createRoot(root);
  flushSync(() => app.render(<AppShell />));
  // What the first drawing did not take is no longer news.
  forgetEarlyAnswers();
});
