import { ConfirmDialog } from "../panels/ConfirmDialog";
import { answerClose, useCloseGuardStore } from "./closeGuard";

/** Asks before a close ends programs; Cancel is first, so it holds the focus and Escape means it too. */
export function CloseGuardDialog() {
  const pending = useCloseGuardStore((s) => s.pending);
  return (
    <ConfirmDialog
      open={pending !== null}
      title="End running programs?"
      description="Closing ends the programs below. Unsaved work in them can be lost."
      preview={pending?.panes.map((p) => `${p.title} · ${p.program}`).join("\n")}
      confirmLabel="End programs"
      onCancel={() => answerClose(false)}
      onConfirm={() => answerClose(true)}
    />
  );
}
