import { describe, expect, it } from "vitest";
import type { RepoContext } from "../../stores/aiContext";
import type { AiActionId } from "../../stores/aiDialog";
import { buildPrompt } from "./prompt";

const repo = (framework: string | null): RepoContext => ({
  root: "/work/app",
  name: "app",
  language: "TypeScript",
  framework,
  packageManager: "npm",
  scripts: { build: "vite build", dev: "vite" },
  gitState: { branch: "main", dirty: false },
  aiIntegrations: [],
});

describe("buildPrompt", () => {
  it.each<[string, AiActionId, string, RepoContext | null, string[]]>([
    ["no context", "generate-command", "", null, ["Generate a command or script for a developer using a terminal.", "Respond concisely and provide commands separately."]],
    ["blank context counts as none", "summarize-logs", "  \n\t", null, ["Summarize logs for a developer using a terminal.", "Respond concisely and provide commands separately."]],
    ["context trimmed, lines kept", "explain-error", "\n  npm ERR! 1\nline two  \n", null, ["Explain an error for a developer using a terminal.", "Context:", "npm ERR! 1\nline two"]],
    ["repository ignored for other actions", "suggest-next", "", repo("React"), ["Suggest the next step for a developer using a terminal.", "Respond concisely and provide commands separately."]],
    ["explain-repo with a framework", "explain-repo", "", repo("React"), [
      "Explain repository structure for a developer using a terminal.",
      "Repository: app (TypeScript, React) at /work/app.",
      'Scripts: {"build":"vite build","dev":"vite"}',
      "Respond concisely and provide commands separately.",
    ]],
    ["explain-repo without a framework, with context", "explain-repo", "why", repo(null), [
      "Explain repository structure for a developer using a terminal.",
      "Repository: app (TypeScript) at /work/app.",
      'Scripts: {"build":"vite build","dev":"vite"}',
      "Context:",
      "why",
    ]],
    ["explain-repo without a repository", "explain-repo", "", null, ["Explain repository structure for a developer using a terminal.", "Respond concisely and provide commands separately."]],
  ])("%s", (_name, action, context, r, lines) => {
    expect(buildPrompt(action, context, r)).toBe(lines.join("\n"));
  });
});
