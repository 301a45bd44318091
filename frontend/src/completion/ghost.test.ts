import { Terminal } from "@xterm/xterm";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installBackend, type ScriptedBackend } from "../testing/backend";
import { GhostCompletion } from "./ghost";

let backend: ScriptedBackend;
let term: Terminal;
let alternate = false;
let sent: string[] = [];
let history: string[] = [];
let g: GhostCompletion;
let attached: { dispose(): void };

const searches = () => backend.calls.filter((c) => c.cmd === "history_search").map((c) => c.args);
const queries = () => searches().map((q) => q.query);
const press = (k: string, init: KeyboardEventInit = {}) => new KeyboardEvent("keydown", { key: k, ...init });
// What the shell draws reaches the widget.
async function out(text: string) {
  term.write(text);
  await vi.advanceTimersByTimeAsync(0);
}
// A key goes to the pane, then the shell draws what its line editor makes of it.
async function key(data: string, echo = data) {
  g.onData(data);
  await vi.advanceTimersByTimeAsync(0);
  if (echo) await out(echo);
}
async function type(text: string) {
  for (const ch of text) await key(ch);
}
// The pause, then the search answer.
const settle = () => vi.advanceTimersByTimeAsync(80);
const cursorRow = () => term.buffer.active.baseY + term.buffer.active.cursorY;

// Keys as a line editor answers them at the end of the line.
const BACKSPACE = ["\x7f", "\b\x1b[K"] as const;
const LEFT = ["\x1b[D", "\b"] as const;
const RIGHT = ["\x1b[C", "\x1b[C"] as const;

beforeEach(async () => {
  vi.useFakeTimers();
  alternate = false;
  sent = [];
  history = ["git status", "git stash"];
  backend = installBackend({
    history_search: ({ query }) => history.filter((c) => c.toLowerCase().startsWith(String(query).toLowerCase())).map((command, id) => ({ id, command })),
  });
  term = new Terminal({ allowProposedApi: true, cols: 40, rows: 6 });
  term.open(document.createElement("div"));
  g = new GhostCompletion({ alternateScreen: () => alternate, send: (t) => sent.push(t) });
  attached = g.attach(term);
  await out("$ ");
});
afterEach(() => {
  attached.dispose();
  g.dispose();
  term.dispose();
  backend.remove();
  vi.useRealTimers();
});

describe("GhostCompletion", () => {
  it("asks after 80 ms of quiet from the second character; a third within the pause restarts the wait", async () => {
    await type("g");
    await settle();
    expect(searches()).toEqual([]);
    await type("i");
    await vi.advanceTimersByTimeAsync(79);
    await type("t");
    await vi.advanceTimersByTimeAsync(79);
    expect(searches()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(searches()).toEqual([{ query: "git", cwd: null, limit: 5 }]);
  });

  it("shows the rest of the first longer match; ArrowRight sends it and completes the line", async () => {
    history = ["git st", "git status", "git stash"];
    await type("git st");
    await settle();
    expect(g.suggestion).toBe("atus");
    expect(g.onKeyDown(press("ArrowRight"))).toBe(true);
    expect(sent).toEqual(["atus"]);
    expect(g.typedLine).toBe("git status");
    expect(g.suggestion).toBe("");
    // The shell draws the sent rest: nothing more is asked.
    await out("atus");
    await settle();
    expect(queries()).toEqual(["git st"]);
    expect(g.onKeyDown(press("ArrowRight"))).toBe(false);
  });

  it.each([
    ["case-sensitive: capitals never match lower case", "GIT", ""],
    ["no match", "zz", ""],
  ])("%s", async (_name, typed, suggestion) => {
    await type(typed);
    await settle();
    expect(searches()).toHaveLength(1);
    expect(g.suggestion).toBe(suggestion);
  });

  it("drops an answer that comes after the line changed", async () => {
    let answer: (rows: unknown) => void = () => {};
    backend.on("history_search", () => new Promise((r) => (answer = r)));
    await type("gi");
    await settle();
    await type("x");
    answer([{ command: "git status" }]);
    await vi.advanceTimersByTimeAsync(0);
    expect(g.suggestion).toBe("");
  });

  it("a failed search removes the suggestion", async () => {
    await type("git st");
    await settle();
    expect(g.suggestion).not.toBe("");
    backend.on("history_search", () => {
      throw "database is locked";
    });
    await key(...BACKSPACE);
    await settle();
    expect(g.suggestion).toBe("");
  });

  it("Escape removes the suggestion and lets the key through", async () => {
    await type("git st");
    await settle();
    expect(g.onKeyDown(press("Escape"))).toBe(false);
    expect(g.suggestion).toBe("");
  });

  it.each([
    ["Enter", "\r", "\r\n$ "],
    ["Ctrl+C", "\x03", "^C\r\n$ "],
  ])("%s ends the line; the next one is followed from its own prompt", async (_name, data, echo) => {
    await type("git st");
    await settle();
    await key(data, echo);
    expect(g.typedLine).toBe("");
    expect(g.suggestion).toBe("");
    await type("git st");
    await settle();
    expect(g.suggestion).toBe("atus");
  });

  // Keys (each with what the shell draws for it) after "git st" with its
  // suggestion: the line then, the suggestion, and every search made.
  it.each([
    ["backspace after a character the line editor drew its own way", [["é"], BACKSPACE], "git st", "atus", ["git st", "git sté", "git st"]],
    ["Tab completion", [["\t", "atus "]], "git status ", "", ["git st", "git status "]],
    ["history recall redraws the line", [["\x1b[A", "\x1b[2K\r$ git stash"]], "git stash", "", ["git st", "git stash"]],
    ["Ctrl+W deletes a word", [["\x17", "\b\b\x1b[K"], ["sta"]], "git sta", "tus", ["git st", "git ", "git sta"]],
    ["Left clears the suggestion", [LEFT], "", "", ["git st"]],
    ["Left then Right back to the end asks again", [LEFT, RIGHT], "git st", "atus", ["git st", "git st"]],
    ["typing before the end asks nothing", [LEFT, LEFT, ["x", "xst\b\b"]], "", "", ["git st"]],
    ["Ctrl+L redraws prompt and line at the top", [["\x0c", "\x1b[H\x1b[2J$ git st"]], "git st", "atus", ["git st"]],
    ["Ctrl+L, then typing on", [["\x0c", "\x1b[H\x1b[2J$ git st"], ["a"]], "git sta", "tus", ["git st", "git sta"]],
    ["a completion listing redraws the line below it", [["\t", "\r\nstash   status\r\n$ git st"]], "git st", "atus", ["git st"]],
    ["a bracketed paste at the end", [["\x1b[200~a\x1b[201~", "a"]], "git sta", "tus", ["git st", "git sta"]],
  ] as [string, (readonly string[])[], string, string, string[]][])("%s", async (_name, keys, line, suggestion, asked) => {
    await type("git st");
    await settle();
    for (const [data, echo] of keys) {
      await key(data, echo);
      await settle();
    }
    expect(g.typedLine).toBe(line);
    expect(g.suggestion).toBe(suggestion);
    expect(queries()).toEqual(asked);
    // A suggestion is taken only where it is drawn: at the end of the line.
    expect(g.onKeyDown(press("ArrowRight"))).toBe(suggestion !== "");
  });

  it("a suggestion that fits the next character moves along at once; one that does not goes at once", async () => {
    await type("git st");
    await settle();
    await type("a");
    expect(g.suggestion).toBe("tus");
    await type("x");
    expect(g.suggestion).toBe("");
  });

  it("after Ctrl+L the suggestion stands on the redrawn line", async () => {
    await out("\r\n\r\n\r\n$ ");
    await type("git st");
    await settle();
    const before = cursorRow();
    await key("\x0c", "\x1b[H\x1b[2J$ git st");
    expect(cursorRow()).not.toBe(before);
    expect(g.suggestion).toBe("atus");
    expect(g.onKeyDown(press("ArrowRight"))).toBe(true);
  });

  // The prompt as drawn before the line, from its prompt-start mark: the
  // line begins after it, also when Ctrl+L draws the prompt again without
  // what stood in front of it, or only its last row shares the line's.
  it.each([
    ["output without a final line end", "out", "$ "],
    ["wide characters in the prompt", "", "日本$ "],
    ["a prompt longer than a row", "", `${"p".repeat(45)}$ `],
    ["a prompt of two lines", "", "user@host\r\n$ "],
  ])("the line is found after Ctrl+L: %s", async (_name, glued, prompt) => {
    await out(`\r\n${glued}\x1b]133;A\x07${prompt}`);
    await type("git st");
    await key("\x0c", `\x1b[H\x1b[2J${prompt}git st`);
    await type("a");
    await settle();
    expect(g.typedLine).toBe("git sta");
    expect(g.suggestion).toBe("tus");
  });

  it("text that follows the last line's prompt before the first key belongs to the line", async () => {
    await type("ls");
    await key("\r", "\r\nfile\r\n$ ");
    // Inserted by a snippet, or typed while the last command ran.
    await out("git ");
    await type("st");
    await settle();
    expect(g.typedLine).toBe("git st");
    expect(g.suggestion).toBe("atus");
  });

  it("a right-hand prompt after the cursor still counts as the line's end", async () => {
    await key("\r", "\r\n\x1b[34G[main]\r$ ");
    await type("git st");
    await settle();
    expect(g.suggestion).toBe("atus");
  });

  it("on the alternate screen nothing is asked and ArrowRight goes through", async () => {
    await type("git st");
    await settle();
    alternate = true;
    expect(g.onKeyDown(press("ArrowRight"))).toBe(false);
    await type("a");
    await settle();
    expect(queries()).toEqual(["git st"]);
    expect(g.suggestion).toBe("");
  });

  it("a prompt drawn on the widget's alternate buffer is never followed", async () => {
    await out("\x1b[?47h$ ");
    await type("git st");
    await settle();
    expect(searches()).toEqual([]);
    expect(g.onKeyDown(press("ArrowRight"))).toBe(false);
  });

  it("ArrowRight before the last key is drawn goes to the terminal", async () => {
    await type("git st");
    await settle();
    g.onData("\x1b[D");
    expect(g.onKeyDown(press("ArrowRight"))).toBe(false);
    expect(sent).toEqual([]);
  });

  it("a modified ArrowRight goes to the terminal; removal stops the timer", async () => {
    await type("git st");
    await settle();
    expect(g.onKeyDown(press("ArrowRight", { ctrlKey: true }))).toBe(false);
    await type("a");
    g.dispose();
    await settle();
    expect(searches()).toHaveLength(1);
    expect(g.suggestion).toBe("");
  });
});
