// Bytes handed to the widget but not yet parsed. The widget discards input
// beyond its own buffer limit (about 50 MB), so above `high` the pane holds
// back its channel's answer until the widget is down to `low`: the shell then
// sends no more and the program waits instead of its output being lost.
export const FLOW_HIGH = 16 * 1024 * 1024;
export const FLOW_LOW = 8 * 1024 * 1024;

type Writable = { write(data: Uint8Array, parsed: () => void): void };

export class WriteFlow {
  private unparsed = 0;
  private waiters: (() => void)[] = [];

  constructor(
    private readonly high = FLOW_HIGH,
    private readonly low = FLOW_LOW,
  ) {}

  get pending(): number {
    return this.unparsed;
  }

  write(term: Writable, bytes: Uint8Array): void {
    const n = bytes.length;
    this.unparsed += n;
    term.write(bytes, () => {
      this.unparsed -= n;
      if (this.unparsed <= this.low) this.release();
    });
  }

  /** Undefined when more may come at once, else a promise for when it may. */
  ready(): Promise<void> | undefined {
    if (this.unparsed <= this.high) return undefined;
    return new Promise((resolve) => this.waiters.push(resolve));
  }

  /** Lets every waiter go, also when the widget goes away with bytes unparsed. */
  release(): void {
    const waiters = this.waiters;
    this.waiters = [];
    for (const w of waiters) w();
  }
}
