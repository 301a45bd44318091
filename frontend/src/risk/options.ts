// Reads a command's options the way getopt does: short ones grouped behind
// one dash (-rf), long ones spelled out or cut to a prefix (--rec), values
// attached (-ofoo, --opt=value) or in the next word, and nothing after "--".

export type OptionSpec = {
  /** Short options that take a value. */
  shortWithValue?: string;
  /** Long options that take a value in the next word when none follows "=". */
  longWithValue?: readonly string[];
  /** GNU order: options may follow operands. Otherwise the first operand ends them. */
  permute?: boolean;
};

export type Options = {
  /** Short option letters as written. */
  short: Set<string>;
  /** Long option names as written, without "--" and any "=value". */
  long: string[];
  /** Values of short options with one, by letter. */
  values: Map<string, string[]>;
  operands: string[];
};

export function readOptions(args: readonly string[], spec: OptionSpec): Options {
  const found: Options = { short: new Set(), long: [], values: new Map(), operands: [] };
  const withValue = spec.shortWithValue ?? "";
  for (let i = 0; i < args.length; i++) {
    const arg = args[i];
    if (arg === "--") {
      found.operands.push(...args.slice(i + 1));
      break;
    }
    if (arg.startsWith("--")) {
      const eq = arg.indexOf("=");
      const name = eq < 0 ? arg.slice(2) : arg.slice(2, eq);
      found.long.push(name);
      if (eq < 0 && spec.longWithValue?.includes(name)) i++;
    } else if (arg.startsWith("-") && arg.length > 1) {
      for (let j = 1; j < arg.length; j++) {
        const letter = arg[j];
        found.short.add(letter);
        if (!withValue.includes(letter)) continue;
        const value = j + 1 < arg.length ? arg.slice(j + 1) : args[++i];
        if (value !== undefined) found.values.set(letter, [...(found.values.get(letter) ?? []), value]);
        break;
      }
    } else if (spec.permute) {
      found.operands.push(arg);
    } else {
      found.operands.push(...args.slice(i));
      break;
    }
  }
  return found;
}

/**
 * Whether the options hold one of these, ignoring case: a short letter, or a
 * long name or a prefix of it (getopt takes a prefix for the name it starts,
 * or refuses it as ambiguous, and then nothing runs).
 */
export function carries(options: Options, letters: string, names: readonly string[]): boolean {
  const lower = letters.toLowerCase();
  if ([...options.short].some((s) => lower.includes(s.toLowerCase()))) return true;
  return options.long.some((given) => given !== "" && names.some((n) => n.startsWith(given.toLowerCase())));
}
