export type Activity = { id: string; label: string; glyph: string };

export const ACTIVITIES: readonly Activity[] = [
  { id: "terminal", label: "Terminal", glyph: ">_" },
  { id: "ai", label: "AI context", glyph: "✦" },
  { id: "agents", label: "Agents", glyph: "A" },
  { id: "skills", label: "Skills", glyph: "◇" },
  { id: "mcp", label: "MCP servers", glyph: "⌁" },
  { id: "ssh", label: "SSH hosts", glyph: "⇄" },
  { id: "snippets", label: "Snippets", glyph: "{}" },
  { id: "history", label: "History", glyph: "↶" },
  { id: "ports", label: "Ports", glyph: "◉" },
  { id: "settings", label: "Settings", glyph: "⚙" },
];

export const PANEL_TITLES: Readonly<Record<string, string>> = {
  ai: "AI workspace",
  agents: "Agents",
  skills: "Skills",
  mcp: "MCP servers",
  ssh: "SSH manager",
  snippets: "Snippets",
  history: "History",
  ports: "Port manager",
  settings: "Settings",
};
