import { useState } from "react";
import { useAiContextStore } from "../../stores/aiContext";
import { capabilityRows } from "../capabilities";
import { PanelEmpty, SearchField } from "../parts";
import { CapabilityCard, DisableButton } from "../CapabilityCard";

export function AgentsPanel() {
  const [search, setSearch] = useState("");
  const clis = useAiContextStore((s) => s.clis);
  const activeCliId = useAiContextStore((s) => s.activeCliId);
  const pinned = useAiContextStore((s) => s.pinnedAgents);
  const togglePinAgent = useAiContextStore((s) => s.togglePinAgent);
  const selectCli = useAiContextStore((s) => s.selectCli);
  const rows = capabilityRows(clis, "agent", search);
  return (
    <div className="panel">
      <SearchField placeholder="Search agents" label="Search agents" value={search} onChange={setSearch} />
      {rows.length === 0 ? (
        <PanelEmpty
          title="No agents found"
          text="Add agent Markdown files to the active CLI’s agents directory, then refresh AI context."
        />
      ) : (
        rows.map(({ capability, cli }) => {
          const isPinned = pinned.includes(capability.source);
          return (
            <CapabilityCard key={`${cli.id}:${capability.source}`} capability={capability} detail={`${cli.name} · ${cli.status}`} pinned={isPinned}>
              <button type="button" className="panel-button" onClick={() => togglePinAgent(capability.source)}>
                {isPinned ? "Unpin" : "Pin"}
              </button>
              <DisableButton source={capability.source} />
              <button
                type="button"
                className="panel-button"
                disabled={cli.status !== "connected"}
                onClick={() => selectCli(cli.id)}
              >
                {cli.id === activeCliId ? "Active" : "Switch"}
              </button>
            </CapabilityCard>
          );
        })
      )}
    </div>
  );
}
