// Splits a command line into the simple commands a POSIX shell would run, each
// as its words after quote removal. Command and process substitutions are
// commands too, listed after the one holding them. Redirections and their
// targets are dropped. Unfinished quotes end with the text, as a shell that
// would go on reading the next line holds them so far.

export type Word = {
  text: string;
  /** No quote, escape or expansion anywhere: the only form a reserved word takes. */
  plain: boolean;
  /** NAME=value with NAME unquoted: a variable set for the command, not its name. */
  assignment: boolean;
};

// Stands for what an expansion gives, which is not known before it runs.
const UNKNOWN = "\u0000";

// Substitutions nested deeper than this are skipped unread, so a line built to
// nest without end cannot exhaust the stack.
const MAX_NESTING = 64;

const ASSIGNMENT = /^[A-Za-z_][A-Za-z0-9_]*\+?=/;

const ANSI_ESCAPES: Record<string, string> = {
  a: "\x07",
  b: "\b",
  e: "\x1b",
  E: "\x1b",
  f: "\f",
  n: "\n",
  r: "\r",
  t: "\t",
  v: "\v",
  "\\": "\\",
  "'": "'",
  '"': '"',
  "?": "?",
};

class WordBuilder {
  text = "";
  // Index in `text` where the first quoted or expanded character went.
  quotedFrom = Infinity;

  add(chars: string, quoted: boolean): void {
    if (quoted && this.quotedFrom === Infinity) this.quotedFrom = this.text.length;
    this.text += chars;
  }

  done(): Word {
    const name = ASSIGNMENT.exec(this.text);
    return {
      text: this.text,
      plain: this.quotedFrom === Infinity,
      assignment: name !== null && name[0].length <= this.quotedFrom,
    };
  }
}

class Lexer {
  private pos = 0;

  constructor(
    private readonly src: string,
    private readonly out: Word[][],
    private readonly nesting = 0,
  ) {}

  /** Reads commands up to the end, or up to the `)` that closes a `$(` or `<(`. */
  commands(closing: boolean): void {
    const src = this.src;
    let cmd: Word[] = [];
    let word = null as WordBuilder | null;
    let redirectTarget = false;
    let depth = 0;
    const nested: Word[][] = [];
    const current = () => (word ??= new WordBuilder());
    const endWord = () => {
      if (word && !redirectTarget) cmd.push(word.done());
      else if (word) redirectTarget = false;
      word = null;
    };
    const endCommand = () => {
      endWord();
      redirectTarget = false;
      if (cmd.length > 0) this.out.push(cmd);
      cmd = [];
      this.out.push(...nested.splice(0));
    };

    while (this.pos < src.length) {
      const c = src[this.pos];
      const next = src[this.pos + 1];
      if (c === " " || c === "\t") {
        endWord();
        this.pos++;
      } else if (c === "\n" || c === "\r") {
        endCommand();
        this.pos++;
      } else if (c === "\\") {
        if (next === "\n") this.pos += 2;
        else if (next === "\r" && src[this.pos + 2] === "\n") this.pos += 3;
        else {
          current().add(next ?? "", true);
          this.pos += 2;
        }
      } else if (c === "'") {
        const end = src.indexOf("'", this.pos + 1);
        const stop = end < 0 ? src.length : end;
        current().add(src.slice(this.pos + 1, stop), true);
        this.pos = stop + 1;
      } else if (c === "$" && next === "'") {
        this.pos += 2;
        current().add(this.ansiC(), true);
      } else if (c === "$" && next === '"') {
        this.pos += 2;
        this.doubleQuoted(current(), nested);
      } else if (c === '"') {
        this.pos++;
        this.doubleQuoted(current(), nested);
      } else if (c === "$" && next === "(") {
        this.pos += 2;
        this.substitution(nested);
        current().add(UNKNOWN, true);
      } else if (c === "$" && next === "{") {
        this.pos = this.braceEnd(this.pos + 2);
        current().add(UNKNOWN, true);
      } else if (c === "`") {
        this.pos++;
        this.backquoted(nested);
        current().add(UNKNOWN, true);
      } else if ((c === "<" || c === ">") && next === "(") {
        endWord();
        this.pos += 2;
        this.substitution(nested);
        current().add(UNKNOWN, true);
      } else if (c === "<" || c === ">" || (c === "&" && next === ">")) {
        // A file descriptor number written right before the operator belongs to it.
        if (word && word.quotedFrom === Infinity && /^\d+$/.test(word.text)) word = null;
        else endWord();
        this.pos += /^(?:<<<|<<-|&>>|<<|>>|<&|>&|<>|>\||&>|<|>)/.exec(src.slice(this.pos, this.pos + 3))![0].length;
        redirectTarget = true;
      } else if (c === ";" || c === "&" || c === "|") {
        endCommand();
        this.pos += /^(?:;;&|;;|;&|&&|\|\||\|&|;|&|\|)/.exec(src.slice(this.pos, this.pos + 3))![0].length;
      } else if (c === "(") {
        endCommand();
        depth++;
        this.pos++;
      } else if (c === ")") {
        endCommand();
        this.pos++;
        if (depth === 0 && closing) return;
        depth = Math.max(0, depth - 1);
      } else {
        current().add(c, false);
        this.pos++;
      }
    }
    endCommand();
  }

  /** The commands of a $(...) or <(...) whose opening the reader has just passed. */
  private substitution(nested: Word[][]): void {
    if (this.nesting >= MAX_NESTING) {
      for (let depth = 1; this.pos < this.src.length && depth > 0; this.pos++) {
        if (this.src[this.pos] === "(") depth++;
        else if (this.src[this.pos] === ")") depth--;
      }
      return;
    }
    const inner = new Lexer(this.src, nested, this.nesting + 1);
    inner.pos = this.pos;
    inner.commands(true);
    this.pos = inner.pos;
  }

  private doubleQuoted(word: WordBuilder, nested: Word[][]): void {
    const src = this.src;
    word.add("", true);
    while (this.pos < src.length && src[this.pos] !== '"') {
      const c = src[this.pos];
      const next = src[this.pos + 1];
      if (c === "\\" && next !== undefined && '$`"\\\n'.includes(next)) {
        if (next !== "\n") word.add(next, true);
        this.pos += 2;
      } else if (c === "$" && next === "(") {
        this.pos += 2;
        this.substitution(nested);
        word.add(UNKNOWN, true);
      } else if (c === "$" && next === "{") {
        this.pos = this.braceEnd(this.pos + 2);
        word.add(UNKNOWN, true);
      } else if (c === "`") {
        this.pos++;
        this.backquoted(nested);
        word.add(UNKNOWN, true);
      } else {
        word.add(c, true);
        this.pos++;
      }
    }
    this.pos++;
  }

  /** The body of `...` up to its closing backquote, run as commands of its own. */
  private backquoted(nested: Word[][]): void {
    const src = this.src;
    let body = "";
    while (this.pos < src.length && src[this.pos] !== "`") {
      const c = src[this.pos];
      const next = src[this.pos + 1];
      if (c === "\\" && next !== undefined && "$`\\".includes(next)) {
        body += next;
        this.pos += 2;
      } else {
        body += c;
        this.pos++;
      }
    }
    this.pos++;
    if (this.nesting < MAX_NESTING) new Lexer(body, nested, this.nesting + 1).commands(false);
  }

  /** Where a ${...} expansion ends, nested braces included. */
  private braceEnd(from: number): number {
    let depth = 1;
    let i = from;
    for (; i < this.src.length && depth > 0; i++) {
      if (this.src[i] === "{") depth++;
      else if (this.src[i] === "}") depth--;
    }
    return i;
  }

  /** The text of a $'...' word, its backslash escapes decoded. */
  private ansiC(): string {
    const src = this.src;
    let text = "";
    while (this.pos < src.length && src[this.pos] !== "'") {
      const c = src[this.pos];
      if (c !== "\\" || this.pos + 1 >= src.length) {
        text += c;
        this.pos++;
        continue;
      }
      const rest = src.slice(this.pos + 1, this.pos + 10);
      const code = /^(?:[0-7]{1,3}|x[0-9A-Fa-f]{1,2}|u[0-9A-Fa-f]{1,4}|U[0-9A-Fa-f]{1,8})/.exec(rest)?.[0];
      if (code) {
        const value = code[0] >= "0" && code[0] <= "7" ? parseInt(code, 8) : parseInt(code.slice(1), 16);
        text += value <= 0x10ffff ? String.fromCodePoint(value) : "";
        this.pos += 1 + code.length;
      } else {
        text += ANSI_ESCAPES[rest[0]] ?? `\\${rest[0]}`;
        this.pos += 2;
      }
    }
    this.pos++;
    return text;
  }
}

/** Every simple command of a command line, in the order they appear. */
export function simpleCommands(line: string): Word[][] {
  const out: Word[][] = [];
  new Lexer(line, out).commands(false);
  return out;
}
