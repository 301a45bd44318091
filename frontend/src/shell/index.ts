// The page's client of the window shell: named commands, streaming channels,
// back-end events and the few window operations the page may use.
//
// Wire protocol (the native side lives in src/shell/):
// - the shell injects `window.__ULVARO_IPC__ = { key }` before any page script;
//   once it has found this display's OpenGL renderer, after the page has
//   loaded, it sets `glRenderer` there and calls `glRendererFound()`;
// - a call posts the text {"id","cmd","args","key"} to the "ipc" script message
//   handler, whose reply is the text {"ok": value} or {"err": value};
// - a Channel travels in the arguments as {"__ulvaroChannel": id}; the shell
//   pushes its messages with `__ULVARO_IPC__.deliverLines(id, text)`, one
//   message per line: output bytes as the Unix ms of their read in the back
//   end, ":" and base64 (handed over as a Uint8Array and that time), anything
//   else as "!" and JSON text. The answer is the running total of output
//   bytes the consumer has finished with (nothing: all it was given), alone
//   or as {consumed, window} with the output bytes it would have in hand at
//   most, which paces the program's output; a promise holds the answer back
//   until it settles;
// - where the web process has the shell's extension, the same messages come
//   as bytes through `__ULVARO_IPC__.deliverFrames(id, bytes)`, answered the
//   same way, in room the extension asked `frameBuffer(length)` for: each
//   message a 16-byte head (little-endian: its length u32, its kind u32, 0
//   output or 1 JSON text, the Unix ms of its read f64), then its bytes;
// - events arrive through `__ULVARO_IPC__.event(name, payload)`;
// - `early` holds the shell's replies, given with the page, to the page's
//   early questions (see earlyQuestions.ts), by question key;
// - window-shell operations are named "plugin:<area>|<operation>".

type Reply = { ok?: unknown; err?: unknown };

type Bridge = {
  key: string;
  early?: Record<string, Reply>;
  /** This display's OpenGL renderer, once the shell has found it ("" when it found none). */
  glRenderer?: string;
  glRendererFound?: () => void;
  deliverLines?: (channel: number, lines: string) => Consumed;
  deliverFrames?: (channel: number, frames: Uint8Array) => Consumed;
  frameBuffer?: (length: number) => Uint8Array;
  event?: (name: string, payload: unknown) => void;
  /** Asked by the window before it stops the caret blinking: whether the focused caret is one nobody sees. */
  caretHidden?: () => boolean;
};

type MessageHandler = { postMessage(text: string): Promise<unknown> };

declare global {
  interface Window {
    __ULVARO_IPC__?: Bridge;
    webkit?: { messageHandlers?: { ipc?: MessageHandler } };
  }
}

export const NO_WINDOW_SHELL = "no window shell";

function bridge(): { bridge: Bridge; handler: MessageHandler } | null {
  const b = typeof window === "undefined" ? undefined : window.__ULVARO_IPC__;
  const h = typeof window === "undefined" ? undefined : window.webkit?.messageHandlers?.ipc;
  if (!b || !h) return null;
  return { bridge: b, handler: h };
}

/** True when the page runs inside the window shell. */
export function hasWindowShell(): boolean {
  return bridge() !== null;
}

/** The shell's reply, given with the page, to the question `key`, to its first taker only; null when there is none. */
export function earlyAnswer<T>(key: string): Promise<T> | null {
  const early = bridge()?.bridge.early;
  if (!early || !Object.hasOwn(early, key)) return null;
  const reply = early[key];
  delete early[key];
  return "err" in reply ? Promise.reject(reply.err) : Promise.resolve(reply.ok as T);
}

/** Drops the replies given with the page that nobody took: asked later, a question is asked afresh. */
export function dropEarlyAnswers(): void {
  const b = bridge()?.bridge;
  if (b) b.early = undefined;
}

/**
 * This display's OpenGL renderer as the window shell names it, which the
 * page's WebGL hides: "" when the shell found none, null without a shell.
 * The shell asks OpenGL off the start-up path, so the answer may come late.
 */
export function glRenderer(): Promise<string | null> {
  const b = bridge()?.bridge;
  if (!b) return Promise.resolve(null);
  if (b.glRenderer !== undefined) return Promise.resolve(b.glRenderer);
  return new Promise((resolve) => {
    const before = b.glRendererFound;
    b.glRendererFound = () => {
      before?.();
      resolve(b.glRenderer ?? "");
    };
  });
}

let nextCallId = 1;
let nextChannelId = 1;
const channels = new Map<number, Channel<unknown>>();
const listeners = new Map<string, Map<number, (event: ShellEvent<unknown>) => void>>();
let nextListenerId = 1;

/**
 * What a channel's consumer has finished with: the running total of output
 * bytes, alone or with the bytes it would have in hand at most.
 */
export type Finished = number | { consumed: number; window: number };
/** What a channel's consumer has finished with, as `Channel.ready` gives it. */
export type Consumed = Finished | Promise<Finished> | undefined;

type Base64Decoder = { fromBase64?: (text: string) => Uint8Array };
type Base64Target = { setFromBase64?: (text: string) => { read: number; written: number } };

/** The bytes of a base64 text. */
export function decodeBase64(text: string): Uint8Array {
  const native = (Uint8Array as unknown as Base64Decoder).fromBase64;
  if (native) return native(text);
  const binary = atob(text);
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out;
}

// Output bytes arrive in buffers that come back once their consumers are
// done with them (`releaseBytes`), so a stream of output reuses a few buffers
// instead of leaving one to the collector per delivery: under a flood those
// piled up between collections as tens of MB. A buffer is lent out as views,
// and comes back once every view has been given back (each counts once).
// Sizes are powers of two from 4 KiB to 4 MiB; larger messages get their own.
const SMALLEST_CLASS = 12;
const LARGEST_CLASS = 22;
const KEPT_BYTES = 8 * 1024 * 1024;
const spare: ArrayBuffer[][] = [];
// Weak: bytes a consumer never gives back (its pane closed) go to the collector.
const lent = new WeakMap<ArrayBuffer, Set<Uint8Array>>();
let spareBytes = 0;

function sizeClass(bytes: number): number {
  return Math.max(SMALLEST_CLASS, Math.ceil(Math.log2(Math.max(1, bytes))));
}

function takeBuffer(size: number): ArrayBuffer {
  const reused = spare[size]?.pop();
  if (reused) spareBytes -= reused.byteLength;
  return reused ?? new ArrayBuffer(2 ** size);
}

function lend(buffer: ArrayBuffer, length: number): Uint8Array {
  const view = new Uint8Array(buffer, 0, length);
  lent.set(buffer, new Set([view]));
  return view;
}

/** The bytes of a base64 text, in a buffer to give back with `releaseBytes`. */
export function decodeBase64Reused(text: string): Uint8Array {
  const size = sizeClass(Math.ceil(text.length / 4) * 3);
  if (size > LARGEST_CLASS || !(Uint8Array.prototype as Base64Target).setFromBase64) return decodeBase64(text);
  const buffer = takeBuffer(size);
  const target = new Uint8Array(buffer) as Uint8Array & Base64Target;
  let written: number;
  try {
    written = target.setFromBase64!(text).written;
  } catch (e) {
    keep(buffer);
    throw e;
  }
  return lend(buffer, written);
}

/**
 * Room for one delivery of `length` bytes, which the shell's extension fills
 * and hands to `deliverFrames`; its messages are views to give back with
 * `releaseBytes`.
 */
export function frameBuffer(length: number): Uint8Array {
  const size = sizeClass(length);
  if (size > LARGEST_CLASS) return new Uint8Array(length);
  return lend(takeBuffer(size), length);
}

/** Another view of lent bytes, given back on its own. */
function lendView(of: Uint8Array, start: number, end: number): Uint8Array {
  const view = of.subarray(start, end);
  lent.get(of.buffer as ArrayBuffer)?.add(view);
  return view;
}

/** Gives back bytes lent from here once nothing reads them any more; other bytes, or a view given back already, are left alone. */
export function releaseBytes(bytes: Uint8Array): void {
  const buffer = bytes.buffer as ArrayBuffer;
  const views = lent.get(buffer);
  if (!views?.delete(bytes) || views.size > 0) return;
  lent.delete(buffer);
  keep(buffer);
}

function keep(buffer: ArrayBuffer): void {
  if (spareBytes + buffer.byteLength > KEPT_BYTES) return;
  const size = Math.log2(buffer.byteLength);
  (spare[size] ??= []).push(buffer);
  spareBytes += buffer.byteLength;
}

/** The messages of one delivery, in order; each failing one alone is reported and skipped. */
export function deliverLines(id: number, lines: string): Consumed {
  for (let at = 0; at < lines.length; ) {
    let end = lines.indexOf("\n", at);
    if (end < 0) end = lines.length;
    const ch = channels.get(id);
    if (ch && end > at) {
      try {
        if (lines.charCodeAt(at) === 33) {
          ch.onmessage(JSON.parse(lines.slice(at + 1, end)));
        } else {
          // Base64 holds no ":", so a time ahead of it is found at once.
          const colon = lines.indexOf(":", at);
          const timed = colon >= 0 && colon < end;
          const readAt = timed ? Number(lines.slice(at, colon)) : undefined;
          ch.onmessage(decodeBase64Reused(lines.slice(timed ? colon + 1 : at, end)), readAt);
        }
      } catch (e) {
        console.error(`channel ${id}: a message handler failed`, e);
      }
    }
    at = end + 1;
  }
  return readiness(id);
}

const FRAME_HEAD = 16;
const FRAME_OUTPUT = 0;
const FRAME_JSON = 1;
const frameText = new TextDecoder();

/**
 * The messages of one delivery in frames, in order; output bytes are views
 * into the delivery's own buffer, each to give back with `releaseBytes` when
 * the buffer came from `frameBuffer`. A failing message alone is reported and
 * skipped; a broken head ends the delivery.
 */
export function deliverFrames(id: number, frames: Uint8Array): Consumed {
  const head = new DataView(frames.buffer, frames.byteOffset, frames.byteLength);
  for (let at = 0; at < frames.length; ) {
    const length = at + FRAME_HEAD <= frames.length ? head.getUint32(at, true) : -1;
    const start = at + FRAME_HEAD;
    if (length < 0 || start + length > frames.length) {
      console.error(`channel ${id}: a broken frame at byte ${at} of ${frames.length}`);
      break;
    }
    const kind = head.getUint32(at + 4, true);
    const ch = channels.get(id);
    if (ch) {
      try {
        if (kind === FRAME_OUTPUT) ch.onmessage(lendView(frames, start, start + length), head.getFloat64(at + 8, true));
        else if (kind === FRAME_JSON) ch.onmessage(JSON.parse(frameText.decode(frames.subarray(start, start + length))));
      } catch (e) {
        console.error(`channel ${id}: a message handler failed`, e);
      }
    }
    at = start + length;
  }
  // The delivery's own hold: its buffer comes back once its messages do.
  releaseBytes(frames);
  return readiness(id);
}

function readiness(id: number): Consumed {
  try {
    return channels.get(id)?.ready() ?? undefined;
  } catch (e) {
    console.error(`channel ${id}: flow control failed`, e);
    return undefined;
  }
}

function install(b: Bridge) {
  if (b.deliverLines) return;
  b.deliverLines = deliverLines;
  b.deliverFrames = deliverFrames;
  b.frameBuffer = frameBuffer;
  b.caretHidden = () => caretHidden();
  b.event = (name, payload) => {
    const set = listeners.get(name);
    if (!set) return;
    for (const [id, fn] of [...set]) fn({ event: name, id, payload });
  };
}

/** A streaming channel from the back end; messages arrive in order. */
export class Channel<T> {
  readonly id: number;
  /** Each message; output bytes come with the Unix ms the back end read them. */
  onmessage: (message: T, readAt?: number) => void = () => {};
  /**
   * Asked after each delivery: the running total of output bytes finished
   * with, or a promise of it that holds the shell back until it settles, for
   * a consumer that takes messages faster than it can use them.
   */
  ready: () => Consumed = () => undefined;

  constructor(onmessage?: (message: T, readAt?: number) => void) {
    this.id = nextChannelId++;
    if (onmessage) this.onmessage = onmessage;
    channels.set(this.id, this as Channel<unknown>);
  }

  /** Stops delivery to this channel. */
  close() {
    channels.delete(this.id);
  }

  toJSON() {
    return { __ulvaroChannel: this.id };
  }
}

let caretHidden: () => boolean = () => false;

/** How the page tells whether the focused caret is one nobody sees (a terminal widget's hidden input). */
export function answerCaretHidden(test: () => boolean): void {
  caretHidden = test;
}

/** Calls a named command; rejects with the back end's error value (a text). */
export async function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const b = bridge();
  if (!b) throw NO_WINDOW_SHELL;
  install(b.bridge);
  const text = JSON.stringify({ id: nextCallId++, cmd, args, key: b.bridge.key });
  const raw = await b.handler.postMessage(text);
  const reply = JSON.parse(String(raw)) as { ok?: T; err?: unknown };
  if ("err" in reply) throw reply.err;
  return reply.ok as T;
}

export type ShellEvent<T> = { event: string; id: number; payload: T };
export type UnlistenFn = () => void;

/** Listens to a back-end event until the returned function is called. */
export async function listen<T>(
  event: string,
  handler: (event: ShellEvent<T>) => void,
): Promise<UnlistenFn> {
  const id = nextListenerId++;
  await invoke("plugin:event|listen", { event, handler: id });
  let set = listeners.get(event);
  if (!set) listeners.set(event, (set = new Map()));
  set.set(id, handler as (event: ShellEvent<unknown>) => void);
  return () => {
    set?.delete(id);
    void invoke("plugin:event|unlisten", { event, eventId: id }).catch(() => {});
  };
}

/** The operations the page uses on its own window. */
export const currentWindow = {
  minimize: () => invoke<null>("plugin:window|minimize"),
  toggleMaximize: () => invoke<null>("plugin:window|toggle_maximize"),
  close: () => invoke<null>("plugin:window|close"),
  startDragging: () => invoke<null>("plugin:window|start_dragging"),
  internalToggleMaximize: () => invoke<null>("plugin:window|internal_toggle_maximize"),
};
