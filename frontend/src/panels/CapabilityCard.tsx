import type { ReactNode } from "react";
import { useAiContextStore, type AiCapability } from "../stores/aiContext";
import "./capabilities.css";

export function CapabilityCard({ capability, detail, pinned, children }: {
  capability: AiCapability;
  detail: string;
  pinned?: boolean;
  children: ReactNode;
}) {
  const disabled = useAiContextStore((s) => s.disabledCapabilities.includes(capability.source));
  return (
    <article className="panel-card capability-card" data-disabled={disabled || undefined} data-pinned={pinned || undefined}>
      <strong className="panel-card-title">{capability.name}</strong>
      <p className="capability-description">{capability.description || "No description provided."}</p>
      <small className="panel-meta">{detail}</small>
      <div className="panel-actions">{children}</div>
    </article>
  );
}

/** Switches a capability off or on again, by its source, in the page only. */
export function DisableButton({ source }: { source: string }) {
  const disabled = useAiContextStore((s) => s.disabledCapabilities.includes(source));
  const toggleCapability = useAiContextStore((s) => s.toggleCapability);
  return (
    <button type="button" className="panel-button" onClick={() => toggleCapability(source)}>
      {disabled ? "Enable" : "Disable"}
    </button>
  );
}
