import type { IDisposable, Terminal } from "@xterm/xterm";

type Event0 = (listener: () => void) => IDisposable;
type WithCore = { _core?: { coreService?: { onUserInput?: Event0 } } };

/**
 * Tells, inside the widget's data handler, whether the data it hands over
 * was the user's own input (keys, a paste, the pointer) rather than the
 * widget's answer to a query of the program (device attributes, cursor
 * position, focus reports). Only the first may be copied to other panes:
 * an answer meant for one program must never be typed into another shell.
 *
 * The widget says so just before each data event it raises for the user;
 * where it cannot be asked (`null`), nothing is told apart.
 */
export function watchUserInput(term: Terminal): { wasTyped: () => boolean; dispose: () => void } | null {
  const onUserInput = (term as unknown as WithCore)._core?.coreService?.onUserInput;
  if (typeof onUserInput !== "function") return null;
  let typed = false;
  const sub = onUserInput(() => {
    typed = true;
  });
  return {
    wasTyped: () => {
      const was = typed;
      typed = false;
      return was;
    },
    dispose: () => sub.dispose(),
  };
}
