import type { ReactNode, Ref } from "react";

/** A failed back-end call: the action as a bold heading, the back end's text unchanged, then any way out (Retry). */
export function ErrorBlock({
  heading,
  text,
  children,
  ref,
}: {
  heading: string;
  text: string;
  children?: ReactNode;
  /** Given when the block is brought into view and focused (see useReveal). */
  ref?: Ref<HTMLDivElement>;
}) {
  return (
    <div ref={ref} tabIndex={ref ? -1 : undefined} className="panel-error" role="alert">
      <strong>{heading}</strong>
      {text}
      {children}
    </div>
  );
}
