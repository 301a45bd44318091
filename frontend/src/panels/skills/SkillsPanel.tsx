import { useState } from "react";
import { useAiContextStore } from "../../stores/aiContext";
import { capabilityRows } from "../capabilities";
import { PanelEmpty, SearchField } from "../parts";
import { CapabilityCard, DisableButton } from "../CapabilityCard";
import { copyText } from "../../platform/clipboard";
import { copyWithNotice } from "../../stores/flash";

export function SkillsPanel() {
  const [search, setSearch] = useState("");
  const clis = useAiContextStore((s) => s.clis);
  const rows = capabilityRows(clis, "skill", search);
  return (
    <div className="panel">
      <SearchField placeholder="Search skills" label="Search skills" value={search} onChange={setSearch} />
      {rows.length === 0 ? (
        <PanelEmpty title="No skills found" text="Add a folder containing SKILL.md to a supported CLI skills directory." />
      ) : (
        rows.map(({ capability, cli }) => (
          <CapabilityCard key={`${cli.id}:${capability.source}`} capability={capability} detail={`${cli.name} · project/user scope`}>
            <DisableButton source={capability.source} />
            <button
              type="button"
              className="panel-button"
              title={capability.source}
              onClick={() => void copyWithNotice(() => copyText(capability.source), "Location copied to clipboard")}
            >
              Copy location
            </button>
          </CapabilityCard>
        ))
      )}
    </div>
  );
}
