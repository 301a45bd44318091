import * as Dialog from "@radix-ui/react-dialog";

type Props = { text: string | null; onCancel: () => void; onPaste: () => void; onClosed: () => void };

export function PasteDialog({ text, onCancel, onPaste, onClosed }: Props) {
  return (
    <Dialog.Root open={text !== null} onOpenChange={(open) => !open && onCancel()}>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog-overlay" />
        <Dialog.Content
          className="dialog-content"
          onCloseAutoFocus={(e) => {
            // The keyboard goes back to the pane, however the dialog closed.
            e.preventDefault();
            onClosed();
          }}
        >
          <Dialog.Title>Paste multiple lines?</Dialog.Title>
          <Dialog.Description>
            Pasting multiple lines can run several commands immediately. Review the exact text before continuing.
          </Dialog.Description>
          <pre className="dialog-command-preview">{text}</pre>
          <div className="dialog-actions">
            <button type="button" className="button-secondary" onClick={onCancel}>
              Cancel
            </button>
            <button type="button" className="button-primary" onClick={onPaste}>
              Paste text
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
