import { create } from "zustand";
import { invoke } from "../shell";

export type SessionEntry = {
  id: string;
  paneId: string;
  profileName: string;
  isConnected: boolean;
};

export type SessionsState = {
  sessions: Record<string, SessionEntry>;
  addSession: (entry: SessionEntry) => void;
  removeSession: (id: string) => void;
};

export const useSessionsStore = create<SessionsState>((set) => ({
  sessions: {},
  addSession: (entry) => set((s) => ({ sessions: { ...s.sessions, [entry.id]: entry } })),
  removeSession: (id) =>
    set((s) => {
      if (!(id in s.sessions)) return s;
      const sessions = { ...s.sessions };
      delete sessions[id];
      return { sessions };
    }),
}));

export function sessionOfPane(paneId: string): SessionEntry | undefined {
  return Object.values(useSessionsStore.getState().sessions).find((s) => s.paneId === paneId);
}

export type Foreground = { program: string; shell: boolean };

/** The program that holds the pane's terminal; null when the pane has no session or the back end cannot tell. */
export async function paneForeground(paneId: string): Promise<Foreground | null> {
  const session = sessionOfPane(paneId);
  if (!session) return null;
  try {
    return await invoke<Foreground>("pty_foreground", { sessionId: session.id });
  } catch {
    return null;
  }
}
