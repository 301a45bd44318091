// A scripted back end behind the page's real shell client, for page-logic tests
// under jsdom where the native window shell cannot run.

import type { Consumed } from "../shell";

export type Handler = (args: Record<string, unknown>) => unknown;

export type ScriptedBackend = {
  calls: { cmd: string; args: Record<string, unknown> }[];
  on: (cmd: string, handler: Handler) => void;
  /** Delivers messages as the window shell does; bytes go as Uint8Array, read now. */
  push: (channelId: number, ...messages: unknown[]) => Consumed;
  /** The same, with bytes read by the back end at `readAt` (Unix ms). */
  pushReadAt: (channelId: number, readAt: number, ...messages: unknown[]) => Consumed;
  emit: (event: string, payload: unknown) => void;
  /** Tells the page the display's OpenGL renderer, as the window shell does once it has found it. */
  tellGlRenderer: (name: string) => void;
  remove: () => void;
};

function line(message: unknown, readAt: number): string {
  if (!(message instanceof Uint8Array)) return `!${JSON.stringify(message)}\n`;
  let binary = "";
  for (const b of message) binary += String.fromCharCode(b);
  return `${readAt}:${btoa(binary)}\n`;
}

export function installBackend(handlers: Record<string, Handler> = {}): ScriptedBackend {
  const table = new Map(Object.entries(handlers));
  const calls: ScriptedBackend["calls"] = [];
  window.__ULVARO_IPC__ = { key: "test-key" };
  window.webkit = {
    messageHandlers: {
      ipc: {
        postMessage: async (text: string) => {
          const { cmd, args } = JSON.parse(text) as { cmd: string; args: Record<string, unknown> };
          calls.push({ cmd, args });
          const handler = table.get(cmd);
          if (!handler) return JSON.stringify({ err: `unknown command ${cmd}` });
          try {
            return JSON.stringify({ ok: (await handler(args)) ?? null });
          } catch (e) {
            return JSON.stringify({ err: e });
          }
        },
      },
    },
  };
  return {
    calls,
    on: (cmd, handler) => table.set(cmd, handler),
    push: (id, ...messages) => window.__ULVARO_IPC__?.deliverLines?.(id, messages.map((m) => line(m, Date.now())).join("")),
    pushReadAt: (id, readAt, ...messages) =>
      window.__ULVARO_IPC__?.deliverLines?.(id, messages.map((m) => line(m, readAt)).join("")),
    emit: (event, payload) => window.__ULVARO_IPC__?.event?.(event, payload),
    tellGlRenderer: (name) => {
      const b = window.__ULVARO_IPC__;
      if (!b) return;
      b.glRenderer = name;
      b.glRendererFound?.();
    },
    remove: () => {
      delete window.__ULVARO_IPC__;
      delete window.webkit;
    },
  };
}
