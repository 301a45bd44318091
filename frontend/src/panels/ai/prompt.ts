import { AI_ACTIONS, type AiActionId } from "../../stores/aiDialog";
import type { RepoContext } from "../../stores/aiContext";

export function actionLabel(action: AiActionId): string {
  return AI_ACTIONS.find((a) => a.id === action)?.label ?? action;
}

/** The prompt the command centre asks the back end to check, lines joined by LF. */
export function buildPrompt(action: AiActionId, context: string, repo: RepoContext | null): string {
  const lines = [`${actionLabel(action)} for a developer using a terminal.`];
  if (action === "explain-repo" && repo) {
    const stack = repo.framework ? `${repo.language}, ${repo.framework}` : repo.language;
    lines.push(`Repository: ${repo.name} (${stack}) at ${repo.root}.`);
    lines.push(`Scripts: ${JSON.stringify(repo.scripts)}`);
  }
  const trimmed = context.trim();
  if (trimmed) lines.push("Context:", trimmed);
  else lines.push("Respond concisely and provide commands separately.");
  return lines.join("\n");
}
