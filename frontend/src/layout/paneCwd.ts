import { invoke } from "../shell";
import { sessionOfPane } from "../stores/sessions";
import { activePane, useLayoutStore } from "./layoutStore";
import { findLeaf, present } from "./model";

// Where each pane's user works. The back end reads it from the program that
// holds the pane's terminal (pty_cwd); the pane's leaf keeps the last answer,
// so the saved layout reopens the pane there and panels that look at files
// follow the active pane instead of the app's own folder.

/** What the back end's commands take for "here" when no pane can say. */
export const NO_PANE_CWD = ".";

type CwdAnswer = { cwd: string | null };

/** The directory the pane's leaf holds: where it started, or where it was last found. */
export function recordedPaneCwd(paneId: string): string | null {
  for (const tab of useLayoutStore.getState().tabs) {
    const leaf = findLeaf(tab.rootPane, paneId);
    if (leaf) return present(leaf.cwd) && leaf.cwd !== "" ? leaf.cwd : null;
  }
  return null;
}

/**
 * Asks where the pane's program works now and records it in the leaf. Null
 * when the back end cannot tell (no session yet, ended, a remote host); the
 * leaf then keeps what it had.
 */
export async function readPaneCwd(paneId: string): Promise<string | null> {
  const session = sessionOfPane(paneId);
  if (!session) return null;
  let cwd: string | null = null;
  try {
    cwd = (await invoke<CwdAnswer>("pty_cwd", { sessionId: session.id }))?.cwd ?? null;
  } catch {
    return null;
  }
  if (cwd) useLayoutStore.getState().setPaneCwd(paneId, cwd);
  return cwd;
}

/** The directory of a pane as it is now, else as last known, else ".". */
export async function paneCwd(paneId: string | null): Promise<string> {
  if (!paneId) return NO_PANE_CWD;
  return (await readPaneCwd(paneId)) ?? recordedPaneCwd(paneId) ?? NO_PANE_CWD;
}

/** The active pane's directory, for the panels that describe "here". */
export function activePaneCwd(): Promise<string> {
  return paneCwd(activePane()?.paneId ?? null);
}

// A pane's command has ended and its directory been read again: what the
// command did (a checkout, a new manifest) shows in panels that describe it.
type SettledListener = (paneId: string) => void;
const settled = new Set<SettledListener>();

export function onPaneCommandSettled(listener: SettledListener): () => void {
  settled.add(listener);
  return () => settled.delete(listener);
}

export function paneCommandSettled(paneId: string): void {
  for (const listener of [...settled]) listener(paneId);
}

// The repository root of a directory for history entries, kept once found:
// a description of a repository runs git, and commands end far more often
// than repositories move.
const rootOf = new Map<string, string>();
const MAX_ROOTS = 64;

type RepoAnswer = { root?: unknown } | null;

export async function repoRootOf(cwd: string): Promise<string | null> {
  const known = rootOf.get(cwd);
  if (known !== undefined) return known;
  let root: string | null = null;
  try {
    const repo = await invoke<RepoAnswer>("get_repo_context", { cwd });
    root = typeof repo?.root === "string" ? repo.root : null;
  } catch {
    return null;
  }
  learnRepoRoot(cwd, root);
  return root;
}

/** A fresh description of a directory (a panel refresh) replaces what was kept of it. */
export function learnRepoRoot(cwd: string, root: string | null): void {
  rootOf.delete(cwd);
  // No root is not kept: a folder outside any repository costs no git to ask
  // about, and may become one (git init) while the app runs.
  if (root === null) return;
  if (rootOf.size >= MAX_ROOTS) rootOf.delete(rootOf.keys().next().value as string);
  rootOf.set(cwd, root);
}
