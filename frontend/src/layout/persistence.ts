import { invoke } from "../shell";
import { startupAnswer } from "../shell/startup";
import { useConfigStore } from "../config/configStore";
import { checkConfig, DEFAULT_CONFIG } from "../config/schema";
import { learnDefaultShell } from "../platform/words";
import { useLayoutStore } from "./layoutStore";
import type { Tab } from "./model";

export const SAVE_DELAY_MS = 2000;

export type SessionSnapshot = { version: 1; tabs: Tab[]; activeTabId: string | null };

/** The saved layout, or null for any failure or an answer without tabs. */
export async function loadSnapshot(): Promise<SessionSnapshot | null> {
  try {
    const snap = await startupAnswer<SessionSnapshot | null>("session_load");
    if (!snap || !Array.isArray(snap.tabs)) return null;
    return snap;
  } catch {
    return null;
  }
}

async function restoreSessionFlag(stored: Promise<unknown>): Promise<boolean> {
  try {
    const checked = checkConfig(await stored);
    return checked.ok ? checked.config.restoreSession : DEFAULT_CONFIG.restoreSession;
  } catch {
    return DEFAULT_CONFIG.restoreSession;
  }
}

type RestoreAnswers = Promise<[boolean, SessionSnapshot | null, void, void]>;
let asked: RestoreAnswers | null = null;

// The configuration is loaded with them: the first tab's pane starts its
// shell with the user's font and grid, not the defaults.
const askNow = (): RestoreAnswers => {
  const stored = startupAnswer<unknown>("get_config");
  return Promise.all([restoreSessionFlag(stored), loadSnapshot(), learnDefaultShell(), useConfigStore.getState().load(stored)]);
};

/** Asks at once what the start-up restore decides on, the configuration too; settles once they are in. */
export function askRestoreAnswers(): Promise<unknown> {
  asked ??= askNow();
  return asked;
}

/**
 * Start-up restore; resolves true once it decided, false when cancelled
 * first. A cancelled one leaves its answers to the next.
 */
export async function restoreAtStartup(cancelled: () => boolean): Promise<boolean> {
  const answers = (asked ??= askNow());
  const [restore, snapshot] = await answers;
  if (cancelled()) return false;
  if (asked === answers) asked = null;
  const store = useLayoutStore.getState();
  if (restore && snapshot && snapshot.tabs.length > 0) store.restoreLayout(snapshot.tabs, snapshot.activeTabId ?? null);
  else store.addTab();
  return true;
}

export function saveNow(): void {
  const { tabs, activeTabId } = useLayoutStore.getState();
  const snapshot: SessionSnapshot = { version: 1, tabs, activeTabId };
  void invoke("session_save", { snapshot }).catch(() => {});
}

/** Saves 2 s after readiness and after each change of the tabs or the active tab. */
export function startDelayedSave(): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const arm = () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = undefined;
      saveNow();
    }, SAVE_DELAY_MS);
  };
  arm();
  const unsubscribe = useLayoutStore.subscribe((s, prev) => {
    if (s.tabs !== prev.tabs || s.activeTabId !== prev.activeTabId) arm();
  });
  return () => {
    unsubscribe();
    if (timer !== undefined) clearTimeout(timer);
  };
}
