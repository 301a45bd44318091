import { describe, expect, it } from "vitest";
import { movedHighlight } from "./entries";

describe("movedHighlight", () => {
  it.each([
    ["down from the first", 0, 3, 1, 1],
    ["down from the last goes round", 2, 3, 1, 0],
    ["up from the first goes round", 0, 3, -1, 2],
    ["up", 2, 3, -1, 1],
    ["a single entry stays", 0, 1, 1, 0],
    ["no entries", -1, 0, 1, 0],
  ] as const)("%s", (_name, current, count, step, want) => {
    expect(movedHighlight(current, count, step)).toBe(want);
  });
});
