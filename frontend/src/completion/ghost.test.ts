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

  it("Escape removes the suggestion and lets the key through", async () => {
    const g = make();
    type(g, "git st");
    await settle();
    expect(g.onKeyDown(key("Escape"))).toBe(false);
    expect(g.suggestion).toBe("");
  });

  it.each([
    ["Enter", "\r"],
    ["Ctrl+C", "\x03"],
    ["Ctrl+U", "\x15"],
  ])("%s starts the line afresh", async (_name, data) => {
    const g = make();
    type(g, "git st");
    await settle();
    g.onData(data);
    expect(g.typedLine).toBe("");
    expect(g.suggestion).toBe("");
    type(g, "git st");
    await settle();
    expect(g.suggestion).toBe("atus");
  });

  // Keys in, then the typed line, whether a suggestion stands, and the searches made.
  it.each([
    ["Left then Right back to the end asks again", ["\x1b[D", "\x1b[C"], "git st", "atus", ["git st", "git st"]],
    ["Left clears the suggestion", ["\x1b[D"], "git st", "", ["git st"]],
    ["typing before the end inserts there and asks nothing", ["\x1b[D", "\x1b[D", "x"], "git xst", "", ["git st"]],
    ["backspace before the end deletes there", ["\x1b[D", "\x7f"], "git t", "", ["git st"]],
    ["Home, then End asks for the edited line", ["\x01", "x", "\x05"], "xgit st", "", ["git st", "xgit st"]],
    ["Delete of the last character leaves the cursor at the end", ["\x1bOD", "\x1b[3~"], "git s", "tatus", ["git st", "git s"]],
    ["Ctrl+U before the end keeps the rest", ["\x1b[D", "\x1b[D", "\x15"], "st", "", ["git st"]],
    ["a bracketed paste at the end", ["\x1b[200~a\x1b[201~"], "git sta", "tus", ["git st", "git sta"]],
  ])("%s", async (_name, keys, line, suggestion, queries) => {
    const g = make();
    type(g, "git st");
    await settle();
    for (const k of keys) {
      g.onData(k);
      await settle();
    }
    expect(g.typedLine).toBe(line);
    expect(g.suggestion).toBe(suggestion);
    expect(searches().map((q) => q.query)).toEqual(queries);
    // A suggestion is taken only at the end of the line.
    expect(g.onKeyDown(key("ArrowRight"))).toBe(suggestion !== "");
  });

  it.each([
    ["history recall", "\x1b[A"],
    ["tab", "\t"],
    ["non-ASCII text", "é"],
  ])("%s: a line the pane cannot follow gets no suggestion until it starts afresh", async (_name, data) => {
    const g = make();
    type(g, "gi");
    g.onData(data);
    expect(g.typedLine).toBe("gi");
    type(g, "t st");
    await settle();
    expect(searches()).toEqual([]);
    expect(g.suggestion).toBe("");
    g.reset();
    type(g, "git st");
    await settle();
    expect(g.suggestion).toBe("atus");
  });

  it("on the alternate screen nothing is asked and ArrowRight goes through", async () => {
    const g = make();
    type(g, "git st");
    await settle();
    alternate = true;
    expect(g.onKeyDown(key("ArrowRight"))).toBe(false);
    type(g, "a");
    await settle();
    expect(searches()).toHaveLength(1);
    expect(g.suggestion).toBe("");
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
