import { Terminal } from "@xterm/xterm";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installBackend, type ScriptedBackend } from "../testing/backend";
import { GhostCompletion } from "./ghost";

let backend: ScriptedBackend;
let term: Terminal;
let alternate = false;
let sent: string[] = [];
let history: string[] = [];

function make() {
  return new GhostCompletion({ terminal: () => term, alternateScreen: () => alternate, send: (t) => sent.push(t) });
}
const searches = () => backend.calls.filter((c) => c.cmd === "history_search").map((c) => c.args);
const type = (g: GhostCompletion, text: string) => [...text].forEach((ch) => g.onData(ch));
const key = (k: string, init: KeyboardEventInit = {}) => new KeyboardEvent("keydown", { key: k, ...init });
// The pause, then the search answer.
const settle = () => vi.advanceTimersByTimeAsync(80);

beforeEach(() => {
  vi.useFakeTimers();
  alternate = false;
  sent = [];
  history = ["git status", "git stash"];
  backend = installBackend({
    history_search: ({ query }) => history.filter((c) => c.toLowerCase().startsWith(String(query).toLowerCase())).map((command, id) => ({ id, command })),
  });
  term = new Terminal({ allowProposedApi: true });
  term.open(document.createElement("div"));
});
afterEach(() => {
  term.dispose();
  backend.remove();
  vi.useRealTimers();
});

describe("GhostCompletion", () => {
  it("asks after 80 ms of quiet from the second character; a third within the pause restarts the wait", async () => {
    const g = make();
    type(g, "g");
    await settle();
    expect(searches()).toEqual([]);
    type(g, "i");
    await vi.advanceTimersByTimeAsync(79);
    type(g, "t");
    await vi.advanceTimersByTimeAsync(79);
    expect(searches()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(searches()).toEqual([{ query: "git", cwd: null, limit: 5 }]);
  });

  it("shows the rest of the first longer match; ArrowRight sends it and completes the line", async () => {
    history = ["git st", "git status", "git stash"];
    const g = make();
    type(g, "git st");
    await settle();
    expect(g.suggestion).toBe("atus");
    const right = key("ArrowRight");
    expect(g.onKeyDown(right)).toBe(true);
    expect(sent).toEqual(["atus"]);
    expect(g.typedLine).toBe("git status");
    expect(g.suggestion).toBe("");
    expect(g.onKeyDown(key("ArrowRight"))).toBe(false);
  });

  it.each([
    ["case-sensitive: capitals never match lower case", "GIT", ""],
    ["no match", "zz", ""],
  ])("%s", async (_name, typed, suggestion) => {
    const g = make();
    type(g, typed);
    await settle();
    expect(searches()).toHaveLength(1);
    expect(g.suggestion).toBe(suggestion);
  });

  it("drops an answer that comes after the line changed", async () => {
    let answer: (rows: unknown) => void = () => {};
    backend.on("history_search", () => new Promise((r) => (answer = r)));
    const g = make();
    type(g, "gi");
    await settle();
    type(g, "x");
    answer([{ command: "git status" }]);
    await vi.advanceTimersByTimeAsync(0);
    expect(g.suggestion).toBe("");
  });

  it("a failed search removes the suggestion", async () => {
    const g = make();
    type(g, "git st");
    await settle();
    expect(g.suggestion).not.toBe("");
    backend.on("history_search", () => {
      throw "database is locked";
    });
    g.onData("\x7f");
    await settle();
    expect(g.suggestion).toBe("");
  });

  it("Escape removes the suggestion and lets the key through; Enter submits the trimmed line", async () => {
    const g = make();
    type(g, "  git st  ");
    await vi.advanceTimersByTimeAsync(80);
    expect(g.onKeyDown(key("Escape"))).toBe(false);
    expect(g.suggestion).toBe("");
    g.onData("\x03");
    expect(g.typedLine).toBe("  git st  ");
    g.onData("\r");
    expect(g.typedLine).toBe("");
    expect(g.takeSubmitted()).toBe("git st");
    expect(g.takeSubmitted()).toBe("");
  });

  it.each([
    ["arrow keys", "\x1b[A"],
    ["tab", "\t"],
    ["non-ASCII text", "é"],
  ])("%s leave the line alone", (_name, data) => {
    const g = make();
    type(g, "ab");
    g.onData(data);
    expect(g.typedLine).toBe("ab");
  });

  it("on the alternate screen nothing is asked or submitted and ArrowRight goes through", async () => {
    const g = make();
    type(g, "git st");
    await settle();
    alternate = true;
    expect(g.onKeyDown(key("ArrowRight"))).toBe(false);
    type(g, "a");
    await settle();
    expect(searches()).toHaveLength(1);
    expect(g.suggestion).toBe("");
    g.onData("\r");
    expect(g.takeSubmitted()).toBe("");
  });

  it("a modified ArrowRight goes to the terminal; removal stops the timer", async () => {
    const g = make();
    type(g, "git st");
    await settle();
    expect(g.onKeyDown(key("ArrowRight", { ctrlKey: true }))).toBe(false);
    type(g, "a");
    g.dispose();
    await settle();
    expect(searches()).toHaveLength(1);
    expect(g.suggestion).toBe("");
  });
});
