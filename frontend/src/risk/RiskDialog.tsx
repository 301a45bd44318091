import * as Dialog from "@radix-ui/react-dialog";
import { useEffect, useMemo, useState } from "react";
import { classifyCommand } from "./classifier";
import { returnFocusOnClose } from "../terminal/focus";

type Props = {
  command: string;
  open: boolean;
  onOpenChange: (open: boolean) => void;
  /** Runs the command; the caller writes it with a CR into the pane concerned. */
  onConfirm: () => void;
};

export function RiskDialog({ command, open, onOpenChange, onConfirm }: Props) {
  const risk = useMemo(() => classifyCommand(command), [command]);
  const [typed, setTyped] = useState("");
  // Emptied on every opening and closing.
  useEffect(() => setTyped(""), [open]);
  const needsTyping = risk.level === "typed-confirmation";
  const blocked = needsTyping && typed !== risk.confirmationText;
  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog-overlay" />
        <Dialog.Content className="dialog-content" onCloseAutoFocus={returnFocusOnClose}>
          <Dialog.Title>{risk.level === "none" ? "Run command?" : "Review risky command"}</Dialog.Title>
          <Dialog.Description>
            {risk.reason} The exact command is shown below and will only run after confirmation.
          </Dialog.Description>
          <pre className="dialog-command-preview">{command}</pre>
          {needsTyping && (
            <label className="dialog-field">
              <span>Type RUN to continue</span>
              <input
                className="field-input"
                value={typed}
                autoComplete="off"
                spellCheck={false}
                onChange={(e) => setTyped(e.target.value)}
              />
            </label>
          )}
          <div className="dialog-actions">
            <button type="button" className="button-secondary" onClick={() => onOpenChange(false)}>
              Cancel
            </button>
            <button
              type="button"
              className={needsTyping ? "button-danger" : "button-primary"}
              disabled={blocked}
              onClick={() => {
                onConfirm();
                onOpenChange(false);
              }}
            >
              Run command
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
