// Output of one pane on its way into its widget: written at once while the
// pane draws, kept whole and in order while it does not (its tab is hidden).
// Each delivery is answered with the running total of bytes the widget has
// parsed, which paces the session's reader in the back end. While more than
// `step` bytes wait unparsed, an answer waits until the widget has parsed
// another `step` since the last one told, or is down to `step`: a pane that
// does not draw holds its program back instead of its output piling up or
// being lost, and a busy one is fed again before it runs dry, without an
// answer for every message.
import { releaseBytes } from "../shell";

export const FLOW_STEP = 256 * 1024;

type Writable = { write(data: Uint8Array, parsed: () => void): void };

export class WriteFlow {
  private received = 0;
  private parsed = 0;
  private queued: Uint8Array[] = [];
  private waiters: ((parsed: number) => void)[] = [];
  private gone = false;
  private told = 0;

  constructor(private readonly step = FLOW_STEP) {}

  /** Bytes taken and not yet parsed by the widget, queued ones included. */
  get pending(): number {
    return this.received - this.parsed;
  }

  /** Bytes kept for when the pane draws again. */
  get queuedBytes(): number {
    return this.queued.reduce((n, c) => n + c.length, 0);
  }

  /** One message: to the widget when one is given, else kept. */
  take(term: Writable | null, bytes: Uint8Array): void {
    if (this.gone) return;
    this.received += bytes.length;
    if (term) this.write(term, bytes);
    else this.queued.push(bytes);
  }

  /** Writes every kept message to the widget, in order. */
  flush(term: Writable): void {
    const queued = this.queued;
    this.queued = [];
    for (const bytes of queued) this.write(term, bytes);
  }

  /** The parsed total now, or a promise of it for when it is worth telling. */
  ready(): number | Promise<number> {
    if (this.gone) return this.received;
    if (this.worthTelling()) {
      this.told = this.parsed;
      return this.parsed;
    }
    return new Promise((resolve) => this.waiters.push(resolve));
  }

  /** The widget goes away: whatever it was given counts as done with. */
  release(): void {
    this.gone = true;
    this.queued = [];
    this.parsed = this.received;
    this.wake();
  }

  private write(term: Writable, bytes: Uint8Array): void {
    const n = bytes.length;
    term.write(bytes, () => {
      // Parsed: the message's buffer can take the next delivery.
      releaseBytes(bytes);
      if (this.gone) return;
      this.parsed += n;
      if (this.worthTelling()) this.wake();
    });
  }

  private worthTelling(): boolean {
    return this.pending <= this.step || this.parsed - this.told >= this.step;
  }

  private wake(): void {
    if (this.waiters.length === 0) return;
    this.told = this.parsed;
    const waiters = this.waiters;
    this.waiters = [];
    for (const w of waiters) w(this.parsed);
  }
}
