import { invoke } from "../shell";
import { sessionOfPane } from "../stores/sessions";
import { returnFocusToPane } from "./focus";
import { utf8Bytes } from "./utf8";

// Text that reaches a pane's session other than as its own typed keys
// (inserted, pasted, broadcast), for the pane's reading of its commands.
const sentListeners = new Map<string, (text: string) => void>();

export function listenPaneSent(paneId: string, listener: (text: string) => void): () => void {
  sentListeners.set(paneId, listener);
  return () => {
    if (sentListeners.get(paneId) === listener) sentListeners.delete(paneId);
  };
}

export function notePaneSent(paneId: string, text: string): void {
  sentListeners.get(paneId)?.(text);
}

/**
 * Types a text into the session of a pane; nothing when the pane has no
 * session. The keyboard follows the text, so what the user types next goes on
 * where it went.
 */
export function writeToPane(paneId: string, text: string): void {
  const session = sessionOfPane(paneId);
  if (!session) return;
  notePaneSent(paneId, text);
  void invoke("pty_write", { sessionId: session.id, bytes: utf8Bytes(text) }).catch(() => {});
  returnFocusToPane(paneId);
}
