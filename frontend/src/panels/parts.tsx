import type { ReactNode } from "react";
import { usePanelStore } from "../stores/panel";
import { focusActivePane } from "../terminal/focus";

/**
 * A panel's search box: the placeholder doubles as its accessible name unless
 * one is given. Escape clears it; Escape on an empty box closes the panel.
 */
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
      onKeyDown={(e) => {
        if (e.key !== "Escape") return;
        e.preventDefault(); // the field's own clearing would not tell onChange
        if (e.currentTarget.value !== "") onChange("");
        else {
          usePanelStore.getState().closeSidebar();
          focusActivePane();
        }
      }}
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

/** Case-insensitive containment, the rule of the panels' search fields. */
export function matchesSearch(text: string, query: string): boolean {
  return text.toLowerCase().includes(query.toLowerCase());
}
