// Classifies a command line the page is about to run on the user's behalf.

export type RiskLevel = "none" | "confirm" | "typed-confirmation";

export type RiskResult = { level: RiskLevel; reason: string; confirmationText?: "RUN" };

export const CONFIRMATION_TEXT = "RUN";
export const NO_RISK_REASON = "No destructive pattern detected.";

type Rule = { pattern: RegExp; reason: string };

const TYPED_RULES: readonly Rule[] = [
  { pattern: /\b(?:sudo\s+)?rm\s+-(?:[a-z]*r[a-z]*f|[a-z]*f[a-z]*r)\b/i, reason: "Recursively forces file deletion." },
  { pattern: /\bmkfs(?:\.[a-z0-9]+)?\b|\bformat(?:\.com)?\s+[a-z]:/i, reason: "Formats a filesystem or drive." },
  { pattern: /\bdrop\s+(?:database|schema|table)\b/i, reason: "Permanently removes database data or structure." },
];

const CONFIRM_RULES: readonly Rule[] = [
  { pattern: /\bgit\s+push\b[^\r\n]*(?:--force(?:-with-lease)?|-f)\b/i, reason: "Rewrites history on a remote branch." },
  {
    pattern:
      /\b(?:deploy|release|publish)\b[^\r\n]*\b(?:prod|production|live)\b|\b(?:prod|production|live)\b[^\r\n]*\b(?:deploy|release|publish)\b/i,
    reason: "Targets a production environment.",
  },
  { pattern: /\b(?:shutdown|reboot|Stop-Computer|Restart-Computer)\b/i, reason: "Stops or restarts a machine." },
];

export function classifyCommand(command: string): RiskResult {
  const typed = TYPED_RULES.find((r) => r.pattern.test(command));
  if (typed) return { level: "typed-confirmation", reason: typed.reason, confirmationText: CONFIRMATION_TEXT };
  const confirm = CONFIRM_RULES.find((r) => r.pattern.test(command));
  if (confirm) return { level: "confirm", reason: confirm.reason };
  return { level: "none", reason: NO_RISK_REASON };
}
