import type { IDisposable, Terminal } from "@xterm/xterm";

// Every scroll has the widget redraw its selection on the next frame, and
// the DOM renderer's redraw rebuilds every row of the screen, selected or
// not, at once: that is how the rows a scroll moved get drawn, but under a
// flood it came on top of the frame that draws the output, even with
// nothing selected and while that frame waited for its turn (floodFrames.ts).
// A redraw from no selection to no selection changes no selected cell: while
// a frame of output is due, its rows are drawn in that frame instead; any
// other redraw goes to the renderer as before.
type Range = [number, number] | undefined;
type RenderService = {
  _renderDebouncer?: { _animationFrame?: number };
  _selectionState?: { start: Range; end: Range; columnSelectMode: boolean };
  handleSelectionChanged?: (start: Range, end: Range, columnSelectMode: boolean) => void;
};
type Internals = { _core?: { _renderService?: RenderService } };

// As the renderers read it: a selection needs both ends.
const none = (start: Range, end: Range) => !start || !end;

/** Draws an unchanged empty selection's rows with the next frame of output; null where the widget's inner parts differ. */
export function foldEmptySelectionRedraws(term: Terminal): IDisposable | null {
  const service = (term as unknown as Internals)._core?._renderService;
  const state = service?._selectionState;
  const redraw = service?.handleSelectionChanged;
  const frames = service?._renderDebouncer;
  if (!service || !state || !frames || typeof redraw !== "function") return null;
  service.handleSelectionChanged = (start, end, columnSelectMode) => {
    if (frames._animationFrame !== undefined && none(start, end) && none(state.start, state.end)) {
      term.refresh(0, term.rows - 1);
      state.start = start;
      state.end = end;
      state.columnSelectMode = columnSelectMode;
      return;
    }
    redraw.call(service, start, end, columnSelectMode);
  };
  return {
    dispose() {
      service.handleSelectionChanged = redraw;
    },
  };
}
