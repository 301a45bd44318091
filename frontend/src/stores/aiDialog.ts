import { create } from "zustand";

export const AI_ACTIONS = [
  { id: "explain-error", label: "Explain an error" },
  { id: "explain-selection", label: "Explain selected output" },
  { id: "generate-command", label: "Generate a command or script" },
  { id: "fix-command", label: "Fix a failed command" },
  { id: "suggest-next", label: "Suggest the next step" },
  { id: "summarize-logs", label: "Summarize logs" },
  { id: "explain-repo", label: "Explain repository structure" },
] as const;

export type AiActionId = (typeof AI_ACTIONS)[number]["id"];

export type AiDialogState = {
  open: boolean;
  action: AiActionId;
  context: string;
  openWith: (action: AiActionId, context?: string) => void;
  close: () => void;
};

export const useAiDialogStore = create<AiDialogState>((set) => ({
  open: false,
  action: "generate-command",
  context: "",
  openWith: (action, context = "") => set({ open: true, action, context }),
  close: () => set({ open: false }),
}));
