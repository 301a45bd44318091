import { Terminal } from "@xterm/xterm";
import { afterEach, expect, it } from "vitest";
import { watchUserInput } from "./userInput";

const terms: Terminal[] = [];
afterEach(() => terms.splice(0).forEach((t) => t.dispose()));

it("tells the user's input from the widget's answers to the program", async () => {
  const box = document.createElement("div");
  document.body.appendChild(box);
  const term = new Terminal({ rows: 5, cols: 20 });
  term.open(box);
  terms.push(term);
  const watch = watchUserInput(term);
  expect(watch, "the widget no longer says which data is the user's").not.toBeNull();
  const seen: [string, boolean][] = [];
  term.onData((d) => seen.push([d, watch!.wasTyped()]));

  term.input("ls\r", true);
  await new Promise<void>((done) => term.write("\x1b[c\x1b[6n", done)); // device attributes, cursor position
  term.input("x", true);
  expect(seen.map(([d, typed]) => [JSON.stringify(d), typed])).toEqual([
    [JSON.stringify("ls\r"), true],
    [JSON.stringify(seen[1][0]), false],
    [JSON.stringify("\x1b[1;1R"), false],
    [JSON.stringify("x"), true],
  ]);
  expect(seen[1][0]).toMatch(/^\x1b\[\?[\d;]+c$/);
});
