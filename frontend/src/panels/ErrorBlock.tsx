import type { ReactNode } from "react";

/** A failed back-end call: the action as a bold heading, the back end's text unchanged, then any way out (Retry). */
export function ErrorBlock({ heading, text, children }: { heading: string; text: string; children?: ReactNode }) {
  return (
    <div className="panel-error" role="alert">
      <strong>{heading}</strong>
      {text}
      {children}
    </div>
  );
}
