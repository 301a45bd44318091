import type { ComponentType } from "react";
import "./panels.css";
import { AgentsPanel } from "./agents/AgentsPanel";
import { AiPanel } from "./ai/AiPanel";
import { HistoryPanel } from "./history/HistoryPanel";
import { McpPanel } from "./mcp/McpPanel";
import { PortsPanel } from "./ports/PortsPanel";
import { SettingsPanel } from "./settings/SettingsPanel";
import { SkillsPanel } from "./skills/SkillsPanel";
import { SnippetsPanel } from "./snippets/SnippetsPanel";
import { SshPanel } from "./ssh/SshPanel";

/** The body of the side panel for each activity. */
export const PANEL_VIEWS: Readonly<Record<string, ComponentType>> = {
  ai: AiPanel,
  agents: AgentsPanel,
  skills: SkillsPanel,
  mcp: McpPanel,
  ssh: SshPanel,
  snippets: SnippetsPanel,
  history: HistoryPanel,
  ports: PortsPanel,
  settings: SettingsPanel,
};
