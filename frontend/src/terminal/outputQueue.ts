// Output of a pane that is not drawing: kept in order, newest 8 MiB at most.
export const QUEUE_LIMIT = 8 * 1024 * 1024;

export class OutputQueue {
  private chunks: Uint8Array[] = [];
  private total = 0;

  constructor(private readonly limit = QUEUE_LIMIT) {}

  get size(): number {
    return this.total;
  }

  get length(): number {
    return this.chunks.length;
  }

  push(chunk: Uint8Array): void {
    this.chunks.push(chunk);
    this.total += chunk.length;
    while (this.total > this.limit && this.chunks.length > 0) {
      this.total -= this.chunks.shift()!.length;
    }
  }

  /** Hands every chunk over in order and empties the queue. */
  drain(): Uint8Array[] {
    const out = this.chunks;
    this.chunks = [];
    this.total = 0;
    return out;
  }
}
