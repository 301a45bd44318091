// The pane's block cursor for Ctrl+ArrowUp/Down: starts before the first
// block and stays within the list.
export class BlockCursor {
  index = -1;

  /** The index to show after a step over `count` blocks, or null when there are none. */
  step(direction: "up" | "down", count: number): number | null {
    if (count === 0) return null;
    const last = count - 1;
    if (direction === "up") this.index = this.index < 0 ? last : Math.max(0, this.index - 1);
    else this.index = Math.min(last, this.index + 1);
    return this.index;
  }
}
