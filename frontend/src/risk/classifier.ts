// Classifies a command line the page is about to run on the user's behalf.
import { invocations, type Invocation } from "./invocations";
import { carries, readOptions } from "./options";

export type RiskLevel = "none" | "confirm" | "typed-confirmation";

export type RiskResult = { level: RiskLevel; reason: string; confirmationText?: "RUN" };

export const CONFIRMATION_TEXT = "RUN";
export const NO_RISK_REASON = "No destructive pattern detected.";

// A rule sees the whole text and the programs it runs with their arguments.
type Rule = { matches: (text: string, runs: readonly Invocation[]) => boolean; reason: string };

const anywhere =
  (pattern: RegExp) =>
  (text: string): boolean =>
    pattern.test(text);

// rm and git push are judged by the options they get, however these are spelled.
const GIT_GLOBAL = { shortWithValue: "Cc", longWithValue: ["git-dir", "work-tree", "namespace", "super-prefix", "config-env"] };
const GIT_PUSH = {
  shortWithValue: "o",
  longWithValue: ["repo", "receive-pack", "exec", "push-option", "recurse-submodules"],
  permute: true,
};

function forcedRemoval(run: Invocation): boolean {
  if (run.name !== "rm") return false;
  const options = readOptions(run.args, { permute: true });
  return carries(options, "r", ["recursive"]) && carries(options, "f", ["force"]);
}

function forcedPush(run: Invocation): boolean {
  if (run.name !== "git") return false;
  const [subcommand, ...args] = readOptions(run.args, GIT_GLOBAL).operands;
  return subcommand?.toLowerCase() === "push" && carries(readOptions(args, GIT_PUSH), "f", ["force", "force-with-lease"]);
}

const TYPED_RULES: readonly Rule[] = [
  { matches: (_text, runs) => runs.some(forcedRemoval), reason: "Recursively forces file deletion." },
  { matches: anywhere(/\bmkfs(?:\.[a-z0-9]+)?\b|\bformat(?:\.com)?\s+[a-z]:/i), reason: "Formats a filesystem or drive." },
  { matches: anywhere(/\bdrop\s+(?:database|schema|table)\b/i), reason: "Permanently removes database data or structure." },
];

const CONFIRM_RULES: readonly Rule[] = [
  { matches: (_text, runs) => runs.some(forcedPush), reason: "Rewrites history on a remote branch." },
  {
    matches: anywhere(
      /\b(?:deploy|release|publish)\b[^\r\n]*\b(?:prod|production|live)\b|\b(?:prod|production|live)\b[^\r\n]*\b(?:deploy|release|publish)\b/i,
    ),
    reason: "Targets a production environment.",
  },
  { matches: anywhere(/\b(?:shutdown|reboot|Stop-Computer|Restart-Computer)\b/i), reason: "Stops or restarts a machine." },
];

export function classifyCommand(command: string): RiskResult {
  const runs = invocations(command);
  const typed = TYPED_RULES.find((r) => r.matches(command, runs));
  if (typed) return { level: "typed-confirmation", reason: typed.reason, confirmationText: CONFIRMATION_TEXT };
  const confirm = CONFIRM_RULES.find((r) => r.matches(command, runs));
  if (confirm) return { level: "confirm", reason: confirm.reason };
  return { level: "none", reason: NO_RISK_REASON };
}
