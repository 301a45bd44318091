import { useEffect, useRef, useState } from "react";
import { currentWindow, listen, type UnlistenFn } from "../shell";
import { CloseGuardDialog } from "../layout/CloseGuardDialog";
import { askCloseWindow } from "../layout/closeGuard";
import { useLayoutStore } from "../layout/layoutStore";
import { restoreAtStartup, startDelayedSave } from "../layout/persistence";
import { CHROME_WAIT_MS, fillChrome } from "../stores/chrome";
import { usePortsStore } from "../stores/ports";
import { takeAppNotices } from "../stores/appNotices";
import { AiCommandCentre } from "../panels/ai/AiCommandCentre";
import { TabBar } from "../tabs/TabBar";
import { TabView } from "../tabs/TabView";
import { PerfHud } from "../terminal/PerfHud";
import { CommandPalette } from "../palette/CommandPalette";
import { useGlobalShortcuts } from "../shortcuts/globalShortcuts";
import { TerminalHost } from "../terminal/TerminalHost";
import { ActivityBar } from "./ActivityBar";
import { ContextSidebar } from "./ContextSidebar";
import { EmptyState } from "./EmptyState";
import { StatusBar } from "./StatusBar";
import { TitleBar } from "./TitleBar";
import { AppNotices } from "./AppNotices";
import { FlashNotice } from "./FlashNotice";
import { ToastViewport } from "./ToastViewport";
import { PageTooltip } from "./PageTooltip";

export const PORTS_POLL_MS = 10_000;
export const QUAKE_ANIMATION_MS = 200;

/** `restored`: the start-up restore was done before the first drawing. */
export function AppShell({ restored = false }: { restored?: boolean }) {
  const rootRef = useRef<HTMLDivElement>(null);
  const [ready, setReady] = useState(restored);
  const tabs = useLayoutStore((s) => s.tabs);
  const activeTabId = useLayoutStore((s) => s.activeTabId);
  const focusMode = useLayoutStore((s) => s.focusMode);
  useGlobalShortcuts();

  useEffect(() => {
    let gone = false;
    void usePortsStore.getState().refresh();
    const poll = setInterval(() => void usePortsStore.getState().refresh(), PORTS_POLL_MS);
    if (!restored)
      void restoreAtStartup(() => gone).then((decided) => {
        if (decided && !gone) setReady(true);
      });

    const timers = new Set<ReturnType<typeof setTimeout>>();
    const unlisten: UnlistenFn[] = [];
    const keep = (fn: UnlistenFn) => {
      if (gone) fn();
      else unlisten.push(fn);
    };
    // What the back end mended before the page listened, then whatever it mends later.
    listen("app:notice", () => void takeAppNotices()).then(
      (fn) => {
        keep(fn);
        void takeAppNotices();
      },
      () => {},
    );
    listen("quake:shown", () => {
      const root = rootRef.current;
      if (!root) return;
      root.classList.add("quake-enter");
      const timer = setTimeout(() => {
        timers.delete(timer);
        root.classList.remove("quake-enter");
      }, QUAKE_ANIMATION_MS);
      timers.add(timer);
    }).then(keep, () => {});
    // The window manager's close comes here first, so running programs are asked about.
    listen("window:close-requested", () => void askCloseWindow(() => void currentWindow.close().catch(() => {}))).then(
      keep,
      () => {},
    );

    return () => {
      gone = true;
      clearInterval(poll);
      for (const t of timers) clearTimeout(t);
      for (const fn of unlisten) fn();
    };
  }, []);

  // The bars fill in once a pane has drawn, at the latest after a while, and
  // at once for a window without tabs.
  useEffect(() => {
    const timer = setTimeout(fillChrome, CHROME_WAIT_MS);
    return () => clearTimeout(timer);
  }, []);
  useEffect(() => {
    if (ready && tabs.length === 0) fillChrome();
  }, [ready, tabs.length]);

  // The layout is saved only once the restore has decided, never the empty first drawing.
  useEffect(() => (ready ? startDelayedSave() : undefined), [ready]);

  return (
    <div ref={rootRef} className="app-shell" data-focus-mode={focusMode || undefined}>
      {!focusMode && <TitleBar />}
      {!focusMode && <TabBar />}
      <div className="app-row">
        {!focusMode && <ActivityBar />}
        {!focusMode && <ContextSidebar />}
        <main className="main-area">
          {tabs.map((tab) => (
            <TabView key={tab.id} tab={tab} shown={tab.id === activeTabId} />
          ))}
          {ready && tabs.length === 0 && <EmptyState />}
        </main>
      </div>
      {!focusMode && <StatusBar />}
      <AppNotices />
      <ToastViewport />
      <FlashNotice />
      <PageTooltip />
      <PerfHud />
      <TerminalHost />
      <AiCommandCentre />
      <CommandPalette />
      <CloseGuardDialog />
    </div>
  );
}
