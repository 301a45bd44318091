import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { Terminal } from "@xterm/xterm";
import { FitAddon } from "@xterm/addon-fit";
import { WebLinksAddon } from "@xterm/addon-web-links";
import type { WebglAddon } from "@xterm/addon-webgl";
import { Channel, hasWindowShell, invoke } from "../shell";
import { useConfigStore } from "../config/configStore";
import type { AppConfig } from "../config/schema";
import { loadedScheme, loadScheme } from "../config/look";
import { useLayoutStore } from "../layout/layoutStore";
import { broadcastTargets } from "../layout/broadcast";
import { usePerfStore } from "../stores/perf";
import { useSessionsStore } from "../stores/sessions";
import { errorText } from "../stores/ids";
import { subscribeFileDrops } from "../platform/drops";
import { installPaneKeys, type PaneKeyHandler } from "./keys";
import { paneTerminals } from "./registry";
import { openLink } from "./links";
import { INITIAL_PALETTE, schemeToTheme } from "./palette";
import { installScreenModes, type ScreenModes } from "./screenModes";
import { PasteDialog } from "./PasteDialog";
import { pasteFor } from "./paste";
import { quotePath, utf8Bytes } from "./utf8";
import { loadWebglAddon, softwareRasteriser } from "./renderer";
import { drawParsedOutputAtOnce, parseNextWriteAtOnce } from "./drawAtOnce";
import { drawFloodsAtScreenPace } from "./floodFrames";
import { foldEmptySelectionRedraws } from "./selectionRedraw";
import { announceScrollOncePerTask } from "./scrollOncePerTask";
import { copyLinesInPlace } from "./copyLinesInPlace";
import { WriteFlow } from "./writeFlow";
import { estimateGrid, WIDGET_GRID } from "./grid";
import { terminalFontFamily } from "../config/fonts";
import { fillChromeAfterFrame } from "../stores/chrome";
import { notePaneSent } from "./writeToPane";
import { collectEarlyKeys } from "./earlyKeys";
import { countCellsAsGlibc } from "./widths";
import { drawDecGraphicsAsXterm } from "./decGraphics";
import { watchUserInput } from "./userInput";
import { endedNoticeKey, isSessionEnd, type SessionEnd } from "./sessionEnd";
import { findLeaf } from "../layout/model";
import { recordedPaneCwd } from "../layout/paneCwd";

export const DEFAULT_COMMAND = "powershell.exe";

export type TerminalPaneProps = {
  paneId: string;
  active: boolean;
  /** Whether the pane's tab is the one shown (default true); a hidden tab's panes keep their output. */
  shown?: boolean;
  profileCommand?: string;
  profileArgs?: string[];
  /** Each output message as the session sent it, for the pane's command marks, with when the back end read it (Unix ms). */
  onOutput?: (bytes: Uint8Array, readAt?: number) => void;
  /** Each data event of the widget, before it is sent. */
  onInputData?: (data: string) => void;
  /** The pane's own keys (completion), after the window keys. */
  onPaneKey?: PaneKeyHandler;
};

type Runtime = {
  term: Terminal;
  fit: FitAddon;
  webgl: WebglAddon | null;
  /** The GPU renderer's code is on its way. */
  loadingWebgl: boolean;
  sessionId: string | null;
  flow: WriteFlow;
  active: boolean;
  /** Output goes to the widget at once; else it waits in the flow. */
  drawing: boolean;
  gone: boolean;
  copyOnSelect: boolean;
  /** Gives the pane the keyboard: the widget once it is open, else its box. */
  focus: () => void;
  /** The pane's palette, reversed while the program asks for it. */
  screen: ScreenModes;
  /** The session's program has ended; typed keys no longer reach it. */
  ended: boolean;
  /** Starts the pane's command again in the same widget. */
  restart: () => void;
};

function write(sessionId: string, bytes: number[]) {
  void invoke("pty_write", { sessionId, bytes }).catch(() => {});
}

function resize(sessionId: string, cols: number, rows: number) {
  void invoke("pty_resize", { sessionId, cols, rows }).catch(() => {});
}

function safeFit(rt: Runtime) {
  try {
    rt.fit.fit();
  } catch {
    // A box without size (hidden tab) cannot be measured; the next activation fits.
  }
}

function disposeWebgl(rt: Runtime) {
  if (!rt.webgl) return;
  const addon = rt.webgl;
  rt.webgl = null;
  try {
    addon.dispose();
  } catch {
    // Already torn down with a lost context.
  }
  usePerfStore.getState().removeWebgl();
}

// The widget draws with its own renderer until the GPU one is in place: the
// display's renderer may be named only after the first prompt, and under a
// software rasteriser the pane keeps its own.
async function createWebgl(rt: Runtime) {
  if (rt.webgl || rt.loadingWebgl || rt.gone) return;
  rt.loadingWebgl = true;
  let Addon: Awaited<ReturnType<typeof loadWebglAddon>> | null = null;
  try {
    Addon = (await softwareRasteriser()) ? null : await loadWebglAddon();
  } catch {
    // Without its code the widget keeps drawing itself.
  }
  rt.loadingWebgl = false;
  // The pane may have gone, or left the screen, while the renderer was named
  // or its code loaded.
  if (!Addon || rt.webgl || rt.gone || !rt.active || !rt.drawing) return;
  try {
    // A preserved drawing buffer: without it the compositor here may show a
    // stale frame, and the last output stays undrawn until the next render.
    const addon = new Addon(true);
    rt.term.loadAddon(addon);
    addon.onContextLoss(() => {
      if (rt.webgl === addon) disposeWebgl(rt);
    });
    rt.webgl = addon;
    usePerfStore.getState().addWebgl();
  } catch {
    rt.webgl = null;
  }
}

function schemeNameFor(config: AppConfig, command: string): string {
  return config.profiles.find((p) => p.command === command)?.colorScheme ?? config.colorScheme;
}

export function TerminalPane({ paneId, active, shown = true, profileCommand, profileArgs, onOutput: onOutputBytes, onInputData, onPaneKey }: TerminalPaneProps) {
  const boxRef = useRef<HTMLDivElement>(null);
  const rtRef = useRef<Runtime | null>(null);
  const outputBytes = useRef(onOutputBytes);
  outputBytes.current = onOutputBytes;
  const inputData = useRef(onInputData);
  inputData.current = onInputData;
  const paneKeys = useRef(onPaneKey);
  paneKeys.current = onPaneKey;
  const activeRef = useRef(active);
  activeRef.current = active;
  const shownRef = useRef(shown);
  shownRef.current = shown;
  const command = profileCommand || DEFAULT_COMMAND;
  const [pasteText, setPasteText] = useState<string | null>(null);
  const [ended, setEnded] = useState<SessionEnd | null>(null);
  // A key refused while ended makes the notice say so once more.
  const [refused, setRefused] = useState(0);

  // Creation and removal: one widget and one session for the life of the view,
  // made before the first paint so that the shell starts as soon as the
  // layout gives the pane its size. The widget opens in the box with the
  // shell's first output, so that the prompt is in the frame the widget
  // first shows in, or right after the pane's first frame for a slower
  // shell: opened at once, it kept that frame, with the whole window in it,
  // some 60 ms longer from the screen, and the prompt came a frame after.
  // The window's bars fill in once that frame is on its way to the screen.
  useLayoutEffect(() => {
    const box = boxRef.current!;
    const config = useConfigStore.getState().config;
    const fontFamily = terminalFontFamily(config.fontFamily);
    // The start-up load has usually brought the scheme already.
    const scheme = loadedScheme(schemeNameFor(config, command));
    if (scheme) box.style.setProperty("--term-bg", scheme.background);
    // Worked out before the widget is made, so that the shell starts meanwhile.
    const grid = hasWindowShell() ? estimateGrid(box, { ...config, fontFamily }) : null;
    const created = grid ?? WIDGET_GRID;
    const disposables: { dispose(): void }[] = [];
    let channel: Channel<Uint8Array | number[] | SessionEnd> | null = null;
    let opened = false;
    // Typed before the session was there: it goes out once it is.
    let typedEarly = "";
    let inputWired = false;

    // The widget's input reaches whichever session the pane runs now.
    const wireInput = () => {
      if (inputWired) return;
      inputWired = true;
      const userInput = watchUserInput(term);
      if (userInput) disposables.push(userInput);
      disposables.push(term.onData((data) => onInput(data, userInput ? userInput.wasTyped() : true)));
      disposables.push(
        term.onBinary((data) => {
          if (rt.sessionId && !rt.ended) write(rt.sessionId, Array.from(data, (c) => c.charCodeAt(0) & 0xff));
        }),
      );
    };

    // The shell starts first and the widget is made while it does: its
    // output reaches the handlers below only in a later task.
    const startSession = (cols: number, rows: number) => {
      const own = new Channel<Uint8Array | number[] | SessionEnd>((message, readAt) => {
        // Output of a session the pane has already left is not its own.
        if (channel === own) onOutput(message, readAt);
      });
      channel = own;
      own.ready = () => rt.flow.ready();
      const args = profileArgs ?? [];
      invoke<string>("pty_create", {
        // Where the pane was last found, so a restored or restarted pane goes back there.
        options: { command, args, cols, rows, cwd: recordedPaneCwd(paneId) },
        onOutput: own,
      }).then(
        (id) => {
          if (rt.gone || channel !== own) {
            void invoke("pty_kill", { sessionId: id }).catch(() => {});
            return;
          }
          rt.sessionId = id;
          useSessionsStore.getState().addSession({ id, paneId, profileName: command, isConnected: true });
          if (typedEarly) onInput(typedEarly);
          typedEarly = "";
          // The grid may have changed while the session was starting.
          if (term.cols !== cols || term.rows !== rows) resize(id, term.cols, term.rows);
          wireInput();
        },
        (error) => {
          if (rt.gone) return;
          term.write(`\r\n\x1b[31mFailed to start shell: ${errorText(error)}\x1b[0m\r\n\r\n`);
        },
      );
    };

    const endSession = () => {
      channel?.close();
      channel = null;
      if (!rt.sessionId) return;
      const id = rt.sessionId;
      rt.sessionId = null;
      void invoke("pty_kill", { sessionId: id }).catch(() => {});
      useSessionsStore.getState().removeSession(id);
    };
    // The ended session goes; the command starts again below what it left,
    // on a screen set back to its defaults.
    const restart = () => {
      if (rt.gone || !rt.ended || !hasWindowShell()) return;
      rt.ended = false;
      setEnded(null);
      endSession();
      term.write("\x1b[!p\r\n");
      startSession(term.cols, term.rows);
      rt.focus();
    };

    if (hasWindowShell()) startSession(created.cols, created.rows);

    const term = new Terminal({
      ...created,
      fontSize: config.fontSize,
      fontFamily,
      cursorStyle: config.cursorStyle,
      cursorBlink: config.cursorBlink,
      scrollback: config.scrollback,
      lineHeight: config.lineHeight,
      allowTransparency: true,
      convertEol: false,
      theme: scheme ? { ...INITIAL_PALETTE, ...schemeToTheme(scheme) } : INITIAL_PALETTE,
      // Markers and decorations draw the completion suggestion.
      allowProposedApi: true,
    });
    const fit = new FitAddon();
    term.loadAddon(fit);
    term.loadAddon(new WebLinksAddon((event, uri) => openLink(event, uri)));
    countCellsAsGlibc(term);
    disposables.push(...drawDecGraphicsAsXterm(term));
    const rt: Runtime = {
      term,
      fit,
      webgl: null,
      loadingWebgl: false,
      sessionId: null,
      flow: new WriteFlow(),
      active: activeRef.current,
      drawing: shownRef.current,
      gone: false,
      copyOnSelect: config.copyOnSelect,
      focus: () => (opened ? term.focus() : box.focus({ preventScroll: true })),
      // The box edge around the cell grid shows the pane's own background.
      screen: installScreenModes(term, (background) => box.style.setProperty("--term-bg", background)),
      ended: false,
      restart: () => restart(),
    };
    rtRef.current = rt;

    // Every output message of the pane's session arrives here, in order.
    // The marks parser sees it at once, drawn or not.
    let firstOutput = true;
    const onOutput = (message: Uint8Array | number[] | SessionEnd, readAt?: number) => {
      if (rt.gone) return;
      openWidget();
      if (isSessionEnd(message)) {
        // The program is gone: the pane says so instead of taking keys for nobody.
        rt.ended = true;
        setEnded(message);
        return;
      }
      if (firstOutput && rt.drawing) parseNextWriteAtOnce(term);
      firstOutput = false;
      const bytes = message instanceof Uint8Array ? message : Uint8Array.from(message);
      const perf = usePerfStore.getState();
      perf.recordIpc(bytes.length);
      perf.recordEcho();
      outputBytes.current?.(bytes, readAt);
      rt.flow.take(rt.drawing ? term : null, bytes);
    };

    // `typed`: the user's own input, not the widget's answer to the program.
    const onInput = (data: string, typed = true) => {
      if (rt.ended) {
        if (!typed) return;
        if (endedNoticeKey(data) === "restart") restart();
        else setRefused((n) => n + 1);
        return;
      }
      const sessionId = rt.sessionId;
      // Typed while a restarted session is starting: it goes out once it is.
      if (!sessionId) {
        if (typed) typedEarly += data;
        return;
      }
      usePerfStore.getState().recordKey();
      inputData.current?.(data);
      const bytes = utf8Bytes(data);
      write(sessionId, bytes);
      // Copies go only where the user sees them arrive, and only of what the user typed.
      if (!typed) return;
      const targets = broadcastTargets(useLayoutStore.getState(), paneId);
      if (targets.size === 0) return;
      for (const s of Object.values(useSessionsStore.getState().sessions)) {
        if (s.id === sessionId || !targets.has(s.paneId)) continue;
        notePaneSent(s.paneId, data);
        write(s.id, bytes);
      }
    };

    if (!hasWindowShell())
      term.write("\x1b[33mThis page runs in a browser without its back end: no shell is started.\x1b[0m\r\n");

    // Keys typed before the widget opens go to the shell all the same. The box
    // takes the keyboard only until then: focusable later, a click on its edge
    // would take the keyboard from the widget.
    box.tabIndex = -1;
    const stopEarlyKeys = collectEarlyKeys(box, (data) => {
      if (rt.sessionId) onInput(data);
      else typedEarly += data;
    });
    if (rt.active) rt.focus();

    let drawAtOnce: ReturnType<typeof drawParsedOutputAtOnce> = null;
    let scrollFold: ReturnType<typeof announceScrollOncePerTask> = null;
    let floodFrames: ReturnType<typeof drawFloodsAtScreenPace> = null;
    let selectionRedraw: ReturnType<typeof foldEmptySelectionRedraws> = null;
    const openWidget = () => {
      if (opened || rt.gone) return;
      opened = true;
      stopEarlyKeys();
      const hadKeyboard = document.activeElement === box;
      box.removeAttribute("tabindex");
      term.open(box);
      if (rt.drawing) fillChromeAfterFrame();
      drawAtOnce = drawParsedOutputAtOnce(term);
      floodFrames = drawFloodsAtScreenPace(term);
      selectionRedraw = foldEmptySelectionRedraws(term);
      scrollFold = announceScrollOncePerTask(term);
      copyLinesInPlace(term);
      safeFit(rt);
      if (rt.active && rt.drawing) void createWebgl(rt);
      if (hadKeyboard) term.focus();
    };
    requestAnimationFrame(() => setTimeout(openWidget, 0));
    installPaneKeys(term, (e) => paneKeys.current?.(e) ?? true);
    paneTerminals.set(paneId, term);

    // Any refit that changes the grid (view size, font, line height) resizes the session.
    disposables.push(
      term.onResize(({ cols, rows }) => {
        if (rt.sessionId && !rt.gone) resize(rt.sessionId, cols, rows);
      }),
    );

    // Every paste is framed by pasteFor, the confirmed one too: text without
    // line breaks goes through the input path at once, text with them waits
    // for the user's confirmation.
    const onPaste = (e: ClipboardEvent) => {
      const text = e.clipboardData?.getData("text/plain") ?? "";
      e.preventDefault();
      e.stopPropagation();
      if (/[\r\n]/.test(text)) setPasteText(text);
      else if (text) term.input(pasteFor(term, text), true);
    };
    const onMouseUp = () => {
      if (!rt.copyOnSelect || !term.hasSelection()) return;
      const text = term.getSelection();
      if (text) void navigator.clipboard?.writeText(text).catch(() => {});
    };
    box.addEventListener("paste", onPaste, true);
    box.addEventListener("mouseup", onMouseUp);
    const unsubscribeDrops = subscribeFileDrops(box, (paths) => {
      if (rt.ended) setRefused((n) => n + 1);
      if (!rt.sessionId || rt.ended) return;
      const text = quotePath(paths[0]);
      notePaneSent(paneId, text);
      write(rt.sessionId, utf8Bytes(text));
    });

    // Every observed size change is told to the session; a changed grid already was, by onResize.
    // The first observation is the size the session started with, no change.
    let observed = false;
    const observer = new ResizeObserver(() => {
      if (rt.gone) return;
      const before = { cols: term.cols, rows: term.rows };
      safeFit(rt);
      const first = !observed;
      observed = true;
      if (first || !rt.sessionId || term.cols !== before.cols || term.rows !== before.rows) return;
      resize(rt.sessionId, term.cols, term.rows);
    });
    observer.observe(box);

    return () => {
      rt.gone = true;
      stopEarlyKeys();
      observer.disconnect();
      box.removeEventListener("paste", onPaste, true);
      box.removeEventListener("mouseup", onMouseUp);
      unsubscribeDrops();
      for (const d of disposables) d.dispose();
      endSession();
      disposeWebgl(rt);
      drawAtOnce?.dispose();
      floodFrames?.dispose();
      selectionRedraw?.dispose();
      scrollFold?.dispose();
      rt.flow.release();
      if (paneTerminals.get(paneId) === term) paneTerminals.delete(paneId);
      term.dispose();
      rtRef.current = null;
    };
    // Made once per view; later prop changes go through the effects below.
  }, []);

  // Every pane of the shown tab draws its output at once; the active one of
  // them holds the GPU renderer. A hidden tab's panes keep theirs until shown.
  useEffect(() => {
    const rt = rtRef.current;
    if (!rt) return;
    rt.active = active;
    rt.drawing = shown;
    if (!active || !shown) disposeWebgl(rt);
    if (!shown) return;
    if (active) void createWebgl(rt);
    rt.flow.flush(rt.term);
    safeFit(rt);
  }, [active, shown]);

  // Activation takes the focus.
  useEffect(() => {
    if (active) rtRef.current?.focus();
  }, [active]);

  // Options and palette follow the configuration and the pane's command.
  useEffect(() => {
    const apply = (config: AppConfig) => {
      const rt = rtRef.current;
      if (!rt) return;
      const term = rt.term;
      term.options.fontFamily = terminalFontFamily(config.fontFamily);
      term.options.fontSize = config.fontSize;
      term.options.scrollback = config.scrollback;
      term.options.lineHeight = config.lineHeight;
      term.options.cursorStyle = config.cursorStyle;
      term.options.cursorBlink = config.cursorBlink;
      rt.copyOnSelect = config.copyOnSelect;
      if (hasWindowShell()) {
        loadScheme(schemeNameFor(config, command)).then(
          (scheme) => {
            if (rtRef.current?.term !== term) return;
            rt.screen.setTheme(schemeToTheme(scheme));
          },
          () => {},
        );
      }
      safeFit(rt);
    };
    apply(useConfigStore.getState().config);
    return useConfigStore.subscribe((s, prev) => {
      if (s.config !== prev.config) apply(s.config);
    });
  }, [command]);

  const sendPaste = () => {
    const rt = rtRef.current;
    if (rt?.sessionId && pasteText !== null) {
      const data = pasteFor(rt.term, pasteText);
      notePaneSent(paneId, data);
      write(rt.sessionId, utf8Bytes(data));
    }
    setPasteText(null);
  };

  return (
    <>
      <div
        ref={boxRef}
        className="terminal-box"
        data-active={active || undefined}
        data-pane-id={paneId}
        onMouseDown={(e) => {
          // On the box's own edge the press would take the keyboard from the
          // widget to the page; inside the widget it selects as usual.
          if (e.target === e.currentTarget) e.preventDefault();
          rtRef.current?.focus();
        }}
      />
      {ended && (
        <EndedNotice
          paneId={paneId}
          end={ended}
          refused={refused}
          onRestart={() => rtRef.current?.restart()}
        />
      )}
      <PasteDialog
        text={pasteText}
        onCancel={() => setPasteText(null)}
        onPaste={sendPaste}
        onClosed={() => rtRef.current?.focus()}
      />
    </>
  );
}

// Shown over a pane whose program ended, until it is closed or restarted.
function EndedNotice({ paneId, end, refused, onRestart }: { paneId: string; end: SessionEnd; refused: number; onRestart: () => void }) {
  const tab = useLayoutStore((s) => s.tabs.find((t) => findLeaf(t.rootPane, paneId)));
  const locked = !!(tab && findLeaf(tab.rootPane, paneId)?.locked);
  return (
    <div className="pane-ended" role="status">
      {/* Keyed by the refusals, so each refused key plays the flash again. */}
      <span key={refused} className="pane-ended-text" data-refused={refused > 0 || undefined}>
        The program ended ({end.text}). Press Enter or Restart to start it again.
      </span>
      <button
        type="button"
        className="pane-ended-button"
        onMouseDown={(e) => e.preventDefault()}
        onClick={onRestart}
      >
        Restart
      </button>
      <button
        type="button"
        className="pane-ended-button"
        disabled={!tab || locked}
        title={locked ? "Unlock the pane to close it" : undefined}
        onMouseDown={(e) => e.preventDefault()}
        onClick={() => tab && useLayoutStore.getState().closePane(tab.id, paneId)}
      >
        Close
      </button>
    </div>
  );
}
