import type { Terminal } from "@xterm/xterm";

// The live widget of each pane, for tools that read what a pane shows.
export const paneTerminals = new Map<string, Terminal>();

/** Whether the keyboard is in a widget's own input, whose caret is never shown. */
export function widgetHasKeyboard(): boolean {
  const focused = document.activeElement;
  for (const term of paneTerminals.values()) if (term.textarea === focused) return true;
  return false;
}

/** The widget an element belongs to, if any. */
export function terminalOf(target: EventTarget | null): Terminal | null {
  if (!(target instanceof Node)) return null;
  for (const term of paneTerminals.values()) if (term.element?.contains(target)) return term;
  return null;
}

/** The text of a pane's buffer, scroll-back included, lines trimmed at the right. */
export function paneText(paneId: string): string | null {
  const term = paneTerminals.get(paneId);
  if (!term) return null;
  const buffer = term.buffer.active;
  const lines: string[] = [];
  for (let i = 0; i < buffer.length; i++) lines.push(buffer.getLine(i)?.translateToString(true) ?? "");
  while (lines.length > 0 && lines[lines.length - 1] === "") lines.pop();
  return lines.join("\n");
}
