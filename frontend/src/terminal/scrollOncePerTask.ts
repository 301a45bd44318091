import type { IDisposable, Terminal } from "@xterm/xterm";

// The widget announces a scroll for every line feed, and each announcement
// resizes the scroll bar's model and queues redraw work. Under a flood of
// short lines that bookkeeping cost more than the parsing itself (a quarter
// of the throughput of `base64 /dev/urandom`). Listeners only ever need the
// latest position, so the announcements of one task are folded into one,
// sent before the task ends: every later task, a wheel turn or a draw, still
// starts from a scroll bar that matches the buffer.
type Emitter = { fire?: (position: number) => void };
type Internals = { _core?: { _bufferService?: { _onScroll?: Emitter } } };

/** Folds the buffer's scroll announcements into one a task; null where the widget's inner parts differ. */
export function announceScrollOncePerTask(term: Terminal): IDisposable | null {
  const emitter = (term as unknown as Internals)._core?._bufferService?._onScroll;
  const fire = emitter?.fire;
  if (!emitter || typeof fire !== "function") return null;
  let queued = false;
  let position = 0;
  let disposed = false;
  emitter.fire = (latest: number) => {
    position = latest;
    if (queued) return;
    queued = true;
    queueMicrotask(() => {
      queued = false;
      if (!disposed) fire.call(emitter, position);
    });
  };
  return {
    dispose() {
      disposed = true;
      emitter.fire = fire;
    },
  };
}
