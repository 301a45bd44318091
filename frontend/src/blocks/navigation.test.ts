import { describe, expect, it } from "vitest";
import { BlockCursor } from "./navigation";

describe("BlockCursor", () => {
  it.each<[string, ("up" | "down")[], number, (number | null)[]]>([
    ["up from the start goes to the last block", ["up", "up", "up", "up"], 3, [2, 1, 0, 0]],
    ["down from the start goes to the oldest", ["down", "down", "down", "down"], 3, [0, 1, 2, 2]],
    ["up then down", ["up", "down"], 3, [2, 2]],
    ["no blocks", ["up", "down"], 0, [null, null]],
  ])("%s", (_name, steps, count, expected) => {
    const cursor = new BlockCursor();
    expect(steps.map((s) => cursor.step(s, count))).toEqual(expected);
  });
});
