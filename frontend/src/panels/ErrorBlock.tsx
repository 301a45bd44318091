/** A failed back-end call: the action as a bold heading, the back end's text unchanged. */
export function ErrorBlock({ heading, text }: { heading: string; text: string }) {
  return (
    <div className="panel-error" role="alert">
      <strong>{heading}</strong>
      {text}
    </div>
  );
}
