import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Terminal } from "@xterm/xterm";
import { returnFocusToPane } from "./focus";
import { paneTerminals } from "./registry";

// A pane's widget that takes the keyboard only once its tab is drawn.
function fakePane(id: string) {
  const box = document.createElement("div");
  box.className = "terminal-box";
  const element = document.createElement("div");
  const input = document.createElement("textarea");
  element.append(input);
  box.append(element);
  document.body.append(box);
  const pane = { shown: false, focus: () => pane.shown && input.focus(), element, input };
  paneTerminals.set(id, pane as unknown as Terminal);
  return pane;
}

describe("the keyboard follows a pane", () => {
  let frames: FrameRequestCallback[] = [];
  const nextFrame = () => {
    const run = frames;
    frames = [];
    for (const f of run) f(performance.now());
  };
  beforeEach(() => {
    vi.stubGlobal("requestAnimationFrame", (f: FrameRequestCallback) => frames.push(f));
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
    paneTerminals.clear();
    document.body.innerHTML = "";
    frames = [];
  });

  it("a pane not yet drawn at the first frame gets the keyboard at a later one", () => {
    const pane = fakePane("p1");
    returnFocusToPane("p1");
    nextFrame();
    expect(document.activeElement).not.toBe(pane.input);
    pane.shown = true;
    nextFrame();
    expect(document.activeElement).toBe(pane.input);
    expect(frames).toHaveLength(0);
  });

  it("never takes the keyboard from a field the user went to, and gives up after a while", () => {
    const pane = fakePane("p1");
    const field = document.createElement("input");
    document.body.append(field);
    returnFocusToPane("p1");
    nextFrame();
    field.focus();
    nextFrame();
    pane.shown = true;
    nextFrame();
    expect(document.activeElement).toBe(field);

    field.blur();
    vi.useFakeTimers({ toFake: ["performance"] });
    returnFocusToPane("p1");
    pane.shown = false;
    nextFrame();
    vi.advanceTimersByTime(2500);
    nextFrame();
    expect(frames).toHaveLength(0);
  });
});
