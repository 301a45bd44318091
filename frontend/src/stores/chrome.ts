import { create } from "zustand";
import { hasWindowShell } from "../shell";

// The window's bars (title, tabs, activities, status, sidebar) fill in once
// the first pane has drawn. Their text was most of the style and font work of
// the page's first layout, some 30 ms here, and the shell's prompt waited for
// it; empty, each bar keeps its size, so the pane's grid and the frame stay
// as they will be. Without a window shell there is no prompt to wait for.

/** The latest the bars wait, for a start whose panes never draw. */
export const CHROME_WAIT_MS = 300;

export const useChromeStore = create<{ filled: boolean }>(() => ({ filled: !hasWindowShell() }));

/** The bars draw their contents from the next drawing on. */
export function fillChrome(): void {
  if (!useChromeStore.getState().filled) useChromeStore.setState({ filled: true });
}

/** Whether the bars draw their contents yet. */
export const useChromeFilled = () => useChromeStore((s) => s.filled);

/** The bars fill in once the next frame, a pane's first, is on its way to the screen. */
export function fillChromeAfterFrame(): void {
  // A task after the frame after it: filled from a frame's own callbacks,
  // the bars would be laid out and painted in that frame after all, and
  // filled right after the pane's frame, their work held it some 10 ms
  // longer from the screen.
  if (useChromeStore.getState().filled) return;
  requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(fillChrome, 0)));
}
