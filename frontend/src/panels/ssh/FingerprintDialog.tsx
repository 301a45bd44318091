import * as Dialog from "@radix-ui/react-dialog";
import type { HostKeyQuestion } from "./connect";

type Props = {
  question: HostKeyQuestion | null;
  busy: boolean;
  onReject: () => void;
  onAccept: (question: HostKeyQuestion) => void;
};

export function FingerprintDialog({ question, busy, onReject, onAccept }: Props) {
  const changed = question?.status === "changed";
  return (
    <Dialog.Root open={question !== null} onOpenChange={(open) => !open && onReject()}>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog-overlay" />
        <Dialog.Content className="dialog-content ssh-fingerprint-dialog">
          <Dialog.Title>{changed ? "SSH host key changed" : "Verify SSH host"}</Dialog.Title>
          <Dialog.Description>
            {changed
              ? "The server fingerprint differs from the one previously accepted. This can indicate a server rebuild or a man-in-the-middle attack. Verify it out of band before accepting."
              : "This is the first connection. Compare this fingerprint with a trusted source before accepting."}
          </Dialog.Description>
          <pre className="dialog-command-preview" data-testid="ssh-fingerprint">
            {question?.fingerprint}
          </pre>
          <div className="dialog-actions">
            <button type="button" className="button-secondary" onClick={onReject}>
              Reject
            </button>
            <button
              type="button"
              className="button-primary"
              disabled={busy}
              onClick={() => question && onAccept(question)}
            >
              Accept fingerprint
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
