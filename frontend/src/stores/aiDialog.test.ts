import { expect, it } from "vitest";
import { AI_ACTIONS, useAiDialogStore } from "./aiDialog";

it("openWith sets action and context (empty by default) and opens; close only closes", () => {
  expect(useAiDialogStore.getState()).toMatchObject({ open: false, action: "generate-command", context: "" });
  useAiDialogStore.getState().openWith("fix-command", "exit 1");
  expect(useAiDialogStore.getState()).toMatchObject({ open: true, action: "fix-command", context: "exit 1" });
  useAiDialogStore.getState().close();
  expect(useAiDialogStore.getState()).toMatchObject({ open: false, action: "fix-command", context: "exit 1" });
  useAiDialogStore.getState().openWith("explain-repo");
  expect(useAiDialogStore.getState()).toMatchObject({ open: true, action: "explain-repo", context: "" });
  expect(AI_ACTIONS.map((a) => a.id)).toEqual([
    "explain-error",
    "explain-selection",
    "generate-command",
    "fix-command",
    "suggest-next",
    "summarize-logs",
    "explain-repo",
  ]);
});
