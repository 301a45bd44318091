import type { IDisposable, ITheme, Terminal } from "@xterm/xterm";

// Screen modes the widget leaves out, done as VT terminals do them, and the
// device level it reports. Full-screen programs and terminal tests rely on
// them: light-background screens ask for reverse video (DECSCNM), and a
// column switch (DECCOLM) starts from an empty screen even where the pane
// keeps its width.

/** What a primary device-attributes request is answered: VT220 level, selective erase, ANSI colour. */
export const DEVICE_ATTRIBUTES = "\x1b[?62;6;22c";

const REVERSE_VIDEO = 5;
const COLUMN_MODE = 3;

export type ScreenModes = IDisposable & {
  /** Shows `colours` over the pane's palette, reversed while the program has reverse video on. */
  setTheme(colours: ITheme): void;
};

type Params = { params: number[]; length: number };
type InputHandlerInternals = {
  setScrollRegion?: (p: Params) => boolean;
  eraseInDisplay?: (p: Params) => boolean;
};
type Internals = { _core?: { _inputHandler?: InputHandlerInternals } };

const modesIn = (params: (number | number[])[]) => params.map((p) => (Array.isArray(p) ? p[0] : p));

function reverse(theme: ITheme): ITheme {
  const background = theme.foreground ?? "#ffffff";
  return { ...theme, foreground: theme.background ?? "#000000", background, cursorAccent: background };
}

/**
 * Installs the modes on `term`. `onBackground` hears each background the pane
 * starts to show, for what is drawn around the cell grid.
 */
export function installScreenModes(term: Terminal, onBackground?: (css: string) => void): ScreenModes {
  let base: ITheme = { ...term.options.theme };
  let reversed = false;
  const show = () => {
    const theme = reversed ? reverse(base) : base;
    term.options.theme = theme;
    if (theme.background) onBackground?.(theme.background);
  };
  const setReversed = (on: boolean) => {
    if (on === reversed) return;
    reversed = on;
    show();
  };
  // A column switch the pane cannot follow still does the rest of it: margins
  // reset, screen cleared, cursor home. Done in the parser's turn, so output
  // after the switch in the same write lands on the cleared screen.
  const switchColumns = () => {
    const handler = (term as unknown as Internals)._core?._inputHandler;
    if (!handler?.setScrollRegion || !handler.eraseInDisplay) return;
    handler.setScrollRegion({ params: [], length: 0 });
    handler.eraseInDisplay({ params: [2], length: 1 });
  };
  const onModes = (params: (number | number[])[], on: boolean) => {
    const modes = modesIn(params);
    if (modes.includes(COLUMN_MODE)) switchColumns();
    if (modes.includes(REVERSE_VIDEO)) setReversed(on);
    // The widget still handles the other modes of the same sequence.
    return false;
  };
  const handlers = [
    term.parser.registerCsiHandler({ prefix: "?", final: "h" }, (p) => onModes(p, true)),
    term.parser.registerCsiHandler({ prefix: "?", final: "l" }, (p) => onModes(p, false)),
    // DECRQM: the widget does not know the mode it does not do itself.
    term.parser.registerCsiHandler({ prefix: "?", intermediates: "$", final: "p" }, (p) => {
      if (modesIn(p)[0] !== REVERSE_VIDEO) return false;
      term.input(`\x1b[?${REVERSE_VIDEO};${reversed ? 1 : 2}$y`, false);
      return true;
    }),
    term.parser.registerCsiHandler({ final: "c" }, (p) => {
      if ((modesIn(p)[0] ?? 0) > 0) return true;
      term.input(DEVICE_ATTRIBUTES, false);
      return true;
    }),
    // A full reset (RIS) ends reverse video; the widget resets the rest.
    term.parser.registerEscHandler({ final: "c" }, () => {
      setReversed(false);
      return false;
    }),
  ];
  return {
    setTheme(colours: ITheme) {
      const next = { ...base, ...colours };
      // A new theme object redraws the whole pane: only for new colours.
      if (Object.entries(next).every(([k, v]) => base[k as keyof ITheme] === v)) return;
      base = next;
      show();
    },
    dispose() {
      for (const h of handlers) h.dispose();
    },
  };
}
