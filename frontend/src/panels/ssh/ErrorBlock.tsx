type Props = { heading: string; text: string; onDismiss?: () => void };

/** A failed back-end call: what failed, then the back end's text unchanged. */
export function ErrorBlock({ heading, text, onDismiss }: Props) {
  return (
    <div className="ssh-error" role="alert">
      <strong>{heading}</strong>
      <p>{text}</p>
      {onDismiss && (
        <button type="button" className="button-secondary" onClick={onDismiss}>
          Dismiss
        </button>
      )}
    </div>
  );
}
