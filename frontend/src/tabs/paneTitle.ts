import { present, type PaneLeaf } from "../layout/model";
import { defaultShellTitle } from "../platform/words";

/** The title a pane's header shows: the user's own, else the default shell's name. */
export function paneTitle(leaf: PaneLeaf): string {
  return present(leaf.titleOverride) && leaf.titleOverride ? leaf.titleOverride : defaultShellTitle();
}
