import { invoke } from "../shell";
import { sessionOfPane } from "../stores/sessions";
import { returnFocusToPane } from "./focus";
import { utf8Bytes } from "./utf8";

/**
 * Types a text into the session of a pane; nothing when the pane has no
 * session. The keyboard follows the text, so what the user types next goes on
 * where it went.
 */
export function writeToPane(paneId: string, text: string): void {
  const session = sessionOfPane(paneId);
  if (!session) return;
  void invoke("pty_write", { sessionId: session.id, bytes: utf8Bytes(text) }).catch(() => {});
  returnFocusToPane(paneId);
}
