import type { ReactNode } from "react";
import "./panel.css";

/** A failed back-end call: what failed, then the back end's own text unchanged. */
export function ErrorBlock({ heading, text, children }: { heading: string; text: string; children?: ReactNode }) {
  return (
    <div className="panel-error" role="alert">
      <strong>{heading}</strong>
      <p>{text}</p>
      {children}
    </div>
  );
}

export function PanelCard({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="panel-card" aria-label={title}>
      <h3 className="panel-card-title">{title}</h3>
      {children}
    </section>
  );
}

export function SearchField({ placeholder, label, value, onChange }: {
  placeholder: string;
  label: string;
  value: string;
  onChange: (value: string) => void;
}) {
  return (
    <input
      type="search"
      className="field-input panel-search"
      placeholder={placeholder}
      aria-label={label}
      value={value}
      onChange={(e) => onChange(e.target.value)}
    />
  );
}

/** Case-insensitive containment, the rule of every panel's search field. */
export function matchesSearch(text: string, query: string): boolean {
  return text.toLowerCase().includes(query.toLowerCase());
}
