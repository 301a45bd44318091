import type { ReactNode } from "react";

/** A panel's search box: the placeholder doubles as its accessible name unless one is given. */
export function SearchField({
  placeholder,
  label = placeholder,
  value,
  onChange,
}: {
  placeholder: string;
  label?: string;
  value: string;
  onChange: (text: string) => void;
}) {
  return (
    <input
      className="field-input"
      type="search"
      placeholder={placeholder}
      aria-label={label}
      value={value}
      onChange={(e) => onChange(e.target.value)}
    />
  );
}

/** A panel's empty state: a heading, a line of help and an optional action. */
export function PanelEmpty({ title, text, children }: { title: string; text: ReactNode; children?: ReactNode }) {
  return (
    <div className="panel-empty">
      <strong>{title}</strong>
      <span>{text}</span>
      {children}
    </div>
  );
}

/** A labelled form field. */
export function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="dialog-field">
      <span>{label}</span>
      {children}
    </label>
  );
}
