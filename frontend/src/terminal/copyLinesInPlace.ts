import type { Terminal } from "@xterm/xterm";

// Once the scrollback is full, each line feed takes the oldest line for the
// new one and copies a blank line into it. The widget's copy gives the line
// two new maps (its combined characters and extended attributes) every time,
// even when both stay empty: under a flood that was most of what the page
// allocated, some 2 bytes for every byte of output, and the collector let the
// page's heap grow some 30 MB further. While the line's maps and the blank's
// are all empty the copy here keeps the line's own; any other copy is the
// widget's.
type Line = {
  length: number;
  isWrapped: boolean;
  _data: Uint32Array;
  _combined: object;
  _extendedAttrs: object;
  copyFrom(from: Line): void;
};
type Internals = { _core?: { _bufferService?: { buffer?: { lines?: { get(i: number): unknown } } } } };

const copying = new WeakSet<object>();

function empty(map: object): boolean {
  for (const _ in map) return false;
  return true;
}

function isLine(value: unknown): value is Line {
  const line = value as Partial<Line> | undefined;
  return (
    !!line &&
    line._data instanceof Uint32Array &&
    typeof line.length === "number" &&
    typeof line.isWrapped === "boolean" &&
    typeof line._combined === "object" &&
    typeof line._extendedAttrs === "object" &&
    typeof line.copyFrom === "function"
  );
}

/** Has the widget's lines copy without new maps where none are needed; false where its inner parts differ. */
export function copyLinesInPlace(term: Terminal): boolean {
  const line = (term as unknown as Internals)._core?._bufferService?.buffer?.lines?.get(0);
  if (!isLine(line)) return false;
  const proto = Object.getPrototypeOf(line) as Line;
  if (copying.has(proto)) return true;
  const widgetCopy = proto.copyFrom;
  proto.copyFrom = function (this: Line, from: Line) {
    if (!empty(this._combined) || !empty(this._extendedAttrs) || !empty(from._combined) || !empty(from._extendedAttrs)) {
      widgetCopy.call(this, from);
      return;
    }
    if (this.length !== from.length) this._data = new Uint32Array(from._data);
    else this._data.set(from._data);
    this.length = from.length;
    this.isWrapped = from.isWrapped;
  };
  copying.add(proto);
  return true;
}
