import * as Dialog from "@radix-ui/react-dialog";
import type { ReactNode } from "react";

type Props = {
  open: boolean;
  title: string;
  description: string;
  /** The exact thing the action touches, shown as it is. */
  preview: ReactNode;
  confirmLabel: string;
  onCancel: () => void;
  onConfirm: () => void;
  children?: ReactNode;
};

/** A confirmation over the window: what will happen, the exact target, Cancel and the action, drawn as the danger it is. */
export function ConfirmDialog({ open, title, description, preview, confirmLabel, onCancel, onConfirm, children }: Props) {
  return (
    <Dialog.Root open={open} onOpenChange={(o) => !o && onCancel()}>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog-overlay" />
        <Dialog.Content className="dialog-content">
          <Dialog.Title>{title}</Dialog.Title>
          <Dialog.Description>{description}</Dialog.Description>
          <pre className="dialog-command-preview">{preview}</pre>
          {children}
          <div className="dialog-actions">
            <button type="button" className="button-secondary" onClick={onCancel}>
              Cancel
            </button>
            <button type="button" className="button-danger" onClick={onConfirm}>
              {confirmLabel}
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
