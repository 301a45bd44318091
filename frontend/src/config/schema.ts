import { FIELD_LABELS } from "./labels";

// The page's check of every configuration the back end answers, written out
// by hand: a schema library's schemas took the page's start 8 ms to build,
// before the first tab could be drawn.

// A value that fails its check; `path` names where, from the top.
class Invalid extends Error {
  constructor(
    readonly path: string,
    readonly expected: string,
  ) {
    super(`${path} must be ${expected}`);
  }
}

type Check<T> = (value: unknown, path: string) => T;

const fail = (path: string, expected: string): never => {
  throw new Invalid(path, expected);
};

const text: Check<string> = (v, path) => (typeof v === "string" && v.length > 0 ? v : fail(path, "a non-empty string"));
const anyText: Check<string> = (v, path) => (typeof v === "string" ? v : fail(path, "a string"));
const bool: Check<boolean> = (v, path) => (typeof v === "boolean" ? v : fail(path, "true or false"));

function number(min: number, max: number, whole = false): Check<number> {
  return (v, path) =>
    typeof v === "number" && Number.isFinite(v) && v >= min && v <= max && (!whole || Number.isInteger(v))
      ? v
      : fail(path, `${whole ? "a whole number" : "a number"} from ${min} to ${max}`);
}

function oneOf<const T extends readonly unknown[]>(...options: T): Check<T[number]> {
  return (v, path) => (options.includes(v) ? (v as T[number]) : fail(path, `one of ${options.map((o) => JSON.stringify(o)).join(", ")}`));
}

function list<T>(item: Check<T>): Check<T[]> {
  return (v, path) => (Array.isArray(v) ? v.map((x, i) => item(x, `${path}.${i}`)) : fail(path, "a list"));
}

// An object's known keys, each checked, in the shape's order; other keys are dropped.
type Shape = Record<string, Check<unknown>>;
type Checked<S extends Shape> = { [K in keyof S]: ReturnType<S[K]> };

function record<S extends Shape>(shape: S): Check<Checked<S>> {
  return (v, path) => {
    if (typeof v !== "object" || v === null || Array.isArray(v)) return fail(path || "the configuration", "an object");
    const out: Record<string, unknown> = {};
    for (const [key, check] of Object.entries(shape)) out[key] = check((v as Record<string, unknown>)[key], path ? `${path}.${key}` : key);
    return out as Checked<S>;
  };
}

// The back end writes an absent profile option as null; both mean "not set".
const unset = <T>(check: Check<T>): Check<T | undefined> => (v, path) => (v === null || v === undefined ? undefined : check(v, path));

export type Profile = {
  name: string;
  command: string;
  args: string[];
  colorScheme?: string;
  blocksEnabled?: boolean;
};

const texts = list(anyText);

const profileFields = record({
  name: text,
  command: text,
  args: (v, path) => (v === undefined ? [] : texts(v, path)),
  colorScheme: unset(text),
  blocksEnabled: unset(bool),
});

// An unset option is no key at all, so a profile sent back never carries it.
const profile: Check<Profile> = (v, path) => {
  const { colorScheme, blocksEnabled, ...rest } = profileFields(v, path);
  return {
    ...rest,
    ...(colorScheme === undefined ? {} : { colorScheme }),
    ...(blocksEnabled === undefined ? {} : { blocksEnabled }),
  };
};

export const DEFAULT_HISTORY_EXCLUDE = String.raw`(?i)(api.?key|token|password|passphrase|secret)=\S+`;

const configShape = {
  configVersion: oneOf(1),
  theme: oneOf("dark", "light", "system"),
  colorScheme: text,
  fontFamily: text,
  fontSize: number(6, 72),
  lineHeight: number(1, 3),
  scrollback: number(100, 1_000_000, true),
  copyOnSelect: bool,
  cursorStyle: oneOf("block", "bar", "underline"),
  cursorBlink: bool,
  restoreSession: bool,
  animationLevel: oneOf("off", "reduced", "balanced", "expressive"),
  quakeHeight: number(0.2, 1),
  quakeAutohide: bool,
  profiles: list(profile),
  historyExcludePatterns: texts,
};

export type AppConfig = Checked<typeof configShape>;

const configFields = record(configShape);

export const DEFAULT_CONFIG: AppConfig = {
  configVersion: 1,
  theme: "dark",
  colorScheme: "one-dark",
  fontFamily: "Cascadia Mono, Cascadia Code, Consolas, monospace",
  fontSize: 14,
  lineHeight: 1.2,
  scrollback: 10000,
  copyOnSelect: true,
  cursorStyle: "block",
  cursorBlink: false,
  restoreSession: true,
  animationLevel: "balanced",
  quakeHeight: 0.45,
  quakeAutohide: true,
  profiles: [],
  historyExcludePatterns: [DEFAULT_HISTORY_EXCLUDE],
};

// The field as the settings panel labels it, then where in it.
function named(e: Invalid): string {
  const key = e.path.split(".")[0] as keyof AppConfig;
  return key in FIELD_LABELS ? `${FIELD_LABELS[key]} (${e.path}) must be ${e.expected}` : e.message;
}

export type CheckResult = { ok: true; config: AppConfig } | { ok: false; error: string };

/** The page's check of every configuration the back end answers, and of an imported one. */
export function checkConfig(value: unknown): CheckResult {
  try {
    return { ok: true, config: configFields(value, "") };
  } catch (e) {
    if (e instanceof Invalid) return { ok: false, error: `Invalid configuration: ${named(e)}` };
    throw e;
  }
}
