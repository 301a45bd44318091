// The programs a command line runs, each with its arguments: the command word
// of every simple command, seen through the words that only run another
// command (sudo, env, xargs, a shell's -c text and the like).
import { readOptions, type OptionSpec } from "./options";
import { simpleCommands, type Word } from "./shellWords";

export type Invocation = {
  /** The program's name: no folder, no ".exe", lower case. */
  name: string;
  args: string[];
};

// What a wrapper runs: the words of a command, or a text a shell reads.
type Inner = { words: string[] } | { script: string };

// Reserved words that may stand before a command's name.
const LEADING_KEYWORDS = new Set(["!", "{", "}", "if", "then", "else", "elif", "fi", "do", "done", "while", "until", "esac"]);

// Deep enough for any real line; a line built to nest without end stops here,
// and the texts read again (a shell's -c, eval) may add up to a few times the line.
const MAX_DEPTH = 64;
const REREAD_FACTOR = 4;

type Walk = { out: Invocation[]; rereadLeft: number };

/** The command after a wrapper's own options, optional NAME=value words and fixed operands. */
function after(spec: OptionSpec, { assignments = false, skip = 0 } = {}) {
  return (args: string[]): Inner[] => {
    const rest = readOptions(args, spec).operands;
    let i = 0;
    while (assignments && i < rest.length && /^[A-Za-z_][A-Za-z0-9_]*=/.test(rest[i])) i++;
    return [{ words: rest.slice(i + skip) }];
  };
}

/** A shell's -c: its first operand is a command line of its own. */
function shellText(args: string[]): Inner[] {
  let command = false;
  for (let i = 0; i < args.length; i++) {
    const arg = args[i];
    if (arg === "--" || arg === "-") return command && i + 1 < args.length ? [{ script: args[i + 1] }] : [];
    if (arg.startsWith("--")) {
      if (arg === "--rcfile" || arg === "--init-file") i++;
    } else if (/^[-+]./.test(arg)) {
      if (arg.includes("c")) command = true;
      if (/[oO]/.test(arg)) i++;
    } else {
      return command ? [{ script: arg }] : [];
    }
  }
  return [];
}

/** find's -exec, -execdir, -ok and -okdir, each up to its ";" or "+". */
function findCommands(args: string[]): Inner[] {
  const found: Inner[] = [];
  for (let i = 0; i < args.length; i++) {
    if (!["-exec", "-execdir", "-ok", "-okdir"].includes(args[i])) continue;
    const start = i + 1;
    while (i + 1 < args.length && args[i + 1] !== ";" && args[i + 1] !== "+") i++;
    found.push({ words: args.slice(start, i + 1) });
  }
  return found;
}

const WRAPPERS: Record<string, (args: string[]) => Inner[]> = {
  sudo: after(
    {
      shortWithValue: "aCcDgpRrTtUu",
      longWithValue: ["auth-type", "chdir", "chroot", "close-from", "command-timeout", "group", "login-class", "other-user", "prompt", "role", "type", "user"],
    },
    { assignments: true },
  ),
  doas: after({ shortWithValue: "Cu" }),
  env: (args) => {
    const options = readOptions(args, { shortWithValue: "uCS", longWithValue: ["unset", "chdir", "split-string"] });
    // -S splits its text into words that go before the rest.
    const split = (options.values.get("S") ?? []).flatMap((text) => simpleCommands(text).flat().map((w) => w.text));
    return after({}, { assignments: true })(["--", ...split, ...options.operands]);
  },
  command: (args) => {
    const options = readOptions(args, {});
    // -v and -V only say what the name is.
    return options.short.has("v") || options.short.has("V") ? [] : [{ words: options.operands }];
  },
  exec: after({ shortWithValue: "a" }),
  nohup: after({}),
  nice: after({ shortWithValue: "n", longWithValue: ["adjustment"] }),
  time: after({ shortWithValue: "fo", longWithValue: ["format", "output"] }),
  timeout: after({ shortWithValue: "ks", longWithValue: ["kill-after", "signal"] }, { skip: 1 }),
  xargs: after({
    shortWithValue: "adEILnPs",
    longWithValue: ["arg-file", "delimiter", "max-args", "max-chars", "max-procs", "process-slot-var"],
  }),
  // Options may follow the host too; the words after them go to the remote shell as one line.
  ssh: (args) => {
    const spec = { shortWithValue: "BbcDEeFIiJLlmOoPpQRSWw" };
    const rest = readOptions(readOptions(args, spec).operands.slice(1), spec).operands;
    return rest.length > 0 ? [{ script: rest.join(" ") }] : [];
  },
  sh: shellText,
  bash: shellText,
  dash: shellText,
  ash: shellText,
  zsh: shellText,
  ksh: shellText,
  mksh: shellText,
  fish: shellText,
  eval: (args) => [{ script: args.join(" ") }],
  find: findCommands,
};

/** The program a command word names, as the rules compare it. */
export function programName(word: string): string {
  return word
    .slice(Math.max(word.lastIndexOf("/"), word.lastIndexOf("\\")) + 1)
    .toLowerCase()
    .replace(/\.exe$/, "");
}

/** The words from the command's name on, past variables set for it and leading reserved words. */
function commandWords(words: Word[]): string[] {
  let i = 0;
  while (i < words.length) {
    const word = words[i];
    if (word.assignment) i++;
    else if (word.plain && LEADING_KEYWORDS.has(word.text)) i++;
    else if (word.plain && word.text === "function") i += 2;
    else break;
  }
  return words.slice(i).map((w) => w.text);
}

function collect(words: string[], depth: number, walk: Walk): void {
  if (words.length === 0) return;
  const invocation = { name: programName(words[0]), args: words.slice(1) };
  walk.out.push(invocation);
  const wrapper = WRAPPERS[invocation.name];
  if (!wrapper || depth >= MAX_DEPTH) return;
  for (const inner of wrapper(invocation.args)) {
    if ("words" in inner) collect(inner.words, depth + 1, walk);
    else if (inner.script.length <= walk.rereadLeft) {
      walk.rereadLeft -= inner.script.length;
      runsOf(inner.script, depth + 1, walk);
    }
  }
}

function runsOf(line: string, depth: number, walk: Walk): void {
  for (const command of simpleCommands(line)) collect(commandWords(command), depth, walk);
}

/** Every program the line runs, wrappers and what they run included. */
export function invocations(line: string): Invocation[] {
  const walk: Walk = { out: [], rereadLeft: REREAD_FACTOR * line.length };
  runsOf(line, 0, walk);
  return walk.out;
}
