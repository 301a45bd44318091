import * as Dialog from "@radix-ui/react-dialog";
import { useRef } from "react";
import type { HostKeyQuestion } from "./connect";

type Props = {
  question: HostKeyQuestion | null;
  busy: boolean;
  onReject: () => void;
  onAccept: (question: HostKeyQuestion) => void;
};

export function FingerprintDialog({ question, busy, onReject, onAccept }: Props) {
  const changed = question?.status === "changed";
  const rejectRef = useRef<HTMLButtonElement>(null);
  const reject = (
    <button ref={rejectRef} type="button" className={changed ? "button-primary" : "button-secondary"} onClick={onReject}>
      Reject
    </button>
  );
  const accept = (
    <button
      type="button"
      className={changed ? "button-secondary" : "button-primary"}
      disabled={busy}
      onClick={() => question && onAccept(question)}
    >
      Accept fingerprint
    </button>
  );
  return (
    <Dialog.Root open={question !== null} onOpenChange={(open) => !open && onReject()}>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog-overlay" />
        <Dialog.Content
          className="dialog-content ssh-fingerprint-dialog"
          onOpenAutoFocus={(e) => {
            // A changed key may be an attack: the safe answer is the one Enter gives.
            if (!changed) return;
            e.preventDefault();
            rejectRef.current?.focus();
          }}
        >
          <Dialog.Title>{changed ? "SSH host key changed" : "Verify SSH host"}</Dialog.Title>
          <p className="ssh-fingerprint-host">
            {question && (
              <>
                <strong>{question.host.name}</strong> · {`${question.host.host}:${question.host.port}`}
              </>
            )}
          </p>
          <Dialog.Description>
            {changed
              ? "The server fingerprint differs from the one previously accepted. This can indicate a server rebuild or a man-in-the-middle attack. Verify it out of band before accepting."
              : "This is the first connection. Compare this fingerprint with a trusted source before accepting."}
          </Dialog.Description>
          {changed && (
            <>
              <span className="ssh-fingerprint-label">Previously accepted</span>
              <pre className="dialog-command-preview" data-testid="ssh-previous-fingerprint">
                {question?.previous ?? "(not readable)"}
              </pre>
              <span className="ssh-fingerprint-label">Presented now</span>
            </>
          )}
          <pre className="dialog-command-preview" data-testid="ssh-fingerprint">
            {question?.fingerprint}
          </pre>
          <div className="dialog-actions">
            {changed ? accept : reject}
            {changed ? reject : accept}
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
