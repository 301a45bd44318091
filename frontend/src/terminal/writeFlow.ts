// Output of one pane on its way into its widget: written at once while the
// pane draws, kept whole and in order while it does not (its tab is hidden).
// Each delivery is answered with the running total of bytes the widget has
// parsed, which paces the session's reader in the back end. While more than
// `step` bytes wait unparsed, an answer waits until the widget has parsed
// another `step` since the last one told, or is down to `step`: a pane that
// does not draw holds its program back instead of its output piling up or
// being lost, and a busy one is fed again before it runs dry, without an
// answer for every message.
//
// The answer also asks for as much output in hand as the widget parses in
// WINDOW_MS at the pace it kept while it had work: enough that the next
// delivery, which waits behind the page's frames (50-100 ms from the read
// to the page under a flood), comes before the widget runs dry, and little
// enough that Ctrl+C shows at once at any pace.
import { releaseBytes, type Finished } from "../shell";

export const FLOW_STEP = 256 * 1024;
export const WINDOW_MS = 200;
// A pace is taken over this much time the widget was busy, from spells of
// work of at least PACED_BYTES: a typed key's echo tells the cost of a task,
// not the widget's pace.
const PACE_SAMPLE_MS = 100;
const PACED_BYTES = 64 * 1024;

type Writable = { write(data: Uint8Array, parsed: () => void): void };

export class WriteFlow {
  private received = 0;
  private parsed = 0;
  private queued: Uint8Array[] = [];
  private waiters: ((parsed: number) => void)[] = [];
  private gone = false;
  private told = 0;
  // Given to the widget and not yet parsed, and the pace it parses at.
  private inWidget = 0;
  private busyMark: number | null = null;
  private spell = { bytes: 0, ms: 0 };
  private sample = { bytes: 0, ms: 0 };
  private pace: number | null = null;

  constructor(
    private readonly step = FLOW_STEP,
    private readonly now: () => number = () => performance.now(),
  ) {}

  /** Output bytes the widget parses in a millisecond while it has work; null until measured. */
  get bytesPerMs(): number | null {
    return this.pace;
  }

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
  ready(): Finished | Promise<Finished> {
    if (this.gone) return this.received;
    if (this.worthTelling()) {
      this.told = this.parsed;
      return this.answer(this.parsed);
    }
    return new Promise((resolve) => this.waiters.push((parsed) => resolve(this.answer(parsed))));
  }

  /** The widget goes away: whatever it was given counts as done with. */
  release(): void {
    this.gone = true;
    this.queued = [];
    this.parsed = this.received;
    this.inWidget = 0;
    this.wake();
  }

  // The window never shrinks to what the page already holds: the shell asks
  // again only with a delivery, so the reader must have room for one.
  private answer(parsed: number): Finished {
    if (this.pace === null) return parsed;
    return { consumed: parsed, window: Math.max(Math.round(this.pace * WINDOW_MS), this.pending + this.step) };
  }

  private write(term: Writable, bytes: Uint8Array): void {
    const n = bytes.length;
    if (this.inWidget === 0) this.busyMark = this.now();
    this.inWidget += n;
    term.write(bytes, () => {
      // Parsed: the message's buffer can take the next delivery.
      releaseBytes(bytes);
      if (this.gone) return;
      this.parsed += n;
      this.inWidget -= n;
      this.measure(n);
      if (this.worthTelling()) this.wake();
    });
  }

  // A spell of work ends when the widget runs dry or has lasted a sample's
  // time; a large enough one counts towards the pace.
  private measure(n: number): void {
    const now = this.now();
    this.spell.bytes += n;
    if (this.busyMark !== null) this.spell.ms += now - this.busyMark;
    this.busyMark = this.inWidget > 0 ? now : null;
    if (this.inWidget > 0 && this.spell.ms < PACE_SAMPLE_MS) return;
    if (this.spell.bytes >= PACED_BYTES) {
      this.sample.bytes += this.spell.bytes;
      this.sample.ms += this.spell.ms;
    }
    this.spell = { bytes: 0, ms: 0 };
    if (this.sample.ms < PACE_SAMPLE_MS) return;
    const pace = this.sample.bytes / this.sample.ms;
    this.pace = this.pace === null ? pace : (this.pace + pace) / 2;
    this.sample = { bytes: 0, ms: 0 };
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
