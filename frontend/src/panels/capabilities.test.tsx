import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAiContextStore, type AiCapability, type DetectedAiCli } from "../stores/aiContext";
import { AgentsPanel } from "./agents/AgentsPanel";
import { SkillsPanel } from "./skills/SkillsPanel";

const cap = (category: AiCapability["category"], name: string, description: string, source: string): AiCapability => ({
  category,
  name,
  description,
  source,
  invoke: name,
});
const SHARED = "/repo/.ulvo/ai/agents/shared.md";
const CLIS: DetectedAiCli[] = [
  {
    id: "claude",
    name: "Claude Code",
    command: "claude",
    status: "connected",
    capabilities: [
      cap("agent", "reviewer", "Reviews diffs", "/h/.claude/agents/reviewer.md"),
      cap("skill", "deploy", "", "/h/.claude/skills/deploy/SKILL.md"),
      cap("command", "ship", "Ships it", "/h/.claude/commands/ship.md"),
      cap("agent", "shared", "", SHARED),
    ],
  },
  { id: "codex", name: "OpenAI Codex", command: "codex", status: "connected", capabilities: [cap("agent", "planner", "Plans work", "/h/.codex/agents/planner.md")] },
  { id: "custom", name: "Custom AI CLI", command: "ulvo-ai", status: "not-detected", capabilities: [cap("agent", "shared", "", SHARED)] },
];

const initial = useAiContextStore.getState();
beforeEach(() => {
  useAiContextStore.setState(initial, true);
  useAiContextStore.setState({ clis: CLIS, activeCliId: "claude" });
});
afterEach(cleanup);

const cards = () => Array.from(document.querySelectorAll<HTMLElement>(".capability-card"));
const texts = () => cards().map((c) => [c.querySelector("strong")?.textContent, c.querySelector("p")?.textContent, c.querySelector("small")?.textContent]);

describe("Agents and Skills panels", () => {
  it.each([
    ["Agents", AgentsPanel, "No agents found", "Add agent Markdown files to the active CLI’s agents directory, then refresh AI context."],
    ["Skills", SkillsPanel, "No skills found", "Add a folder containing SKILL.md to a supported CLI skills directory."],
  ])("%s: the empty state before any refresh", (_name, Panel, heading, hint) => {
    useAiContextStore.setState(initial, true);
    render(<Panel />);
    expect(screen.getByText(heading)).toBeTruthy();
    expect(screen.getByText(hint)).toBeTruthy();
  });

  it("lists agents tool by tool, searches name and description, and never lists commands", () => {
    render(<AgentsPanel />);
    expect(texts()).toEqual([
      ["reviewer", "Reviews diffs", "Claude Code · connected"],
      ["shared", "No description provided.", "Claude Code · connected"],
      ["planner", "Plans work", "OpenAI Codex · connected"],
      ["shared", "No description provided.", "Custom AI CLI · not-detected"],
    ]);
    const search = screen.getByRole("searchbox", { name: "Search agents" });
    expect(search.getAttribute("placeholder")).toBe("Search agents");
    for (const [q, names] of [["PLANS", ["planner"]], ["diff", ["reviewer"]], ["ship", []]] as const) {
      fireEvent.change(search, { target: { value: q } });
      expect(texts().map((t) => t[0])).toEqual(names);
    }
    expect(screen.getByText("No agents found")).toBeTruthy();
  });

  it("pins, disables and switches; one source shares its marks across tools", () => {
    render(<AgentsPanel />);
    const [, sharedClaude, planner, sharedCustom] = cards().map((c) => within(c));
    fireEvent.click(sharedClaude.getByRole("button", { name: "Pin" }));
    fireEvent.click(sharedClaude.getByRole("button", { name: "Disable" }));
    expect(sharedCustom.getByRole("button", { name: "Unpin" })).toBeTruthy();
    expect(sharedCustom.getByRole("button", { name: "Enable" })).toBeTruthy();
    expect(useAiContextStore.getState()).toMatchObject({ pinnedAgents: [SHARED], disabledCapabilities: [SHARED] });

    expect((sharedClaude.getByRole("button", { name: "Active" }) as HTMLButtonElement).disabled).toBe(false);
    expect((sharedCustom.getByRole("button", { name: "Switch" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(planner.getByRole("button", { name: "Switch" }));
    expect(useAiContextStore.getState().activeCliId).toBe("codex");
    expect(planner.getByRole("button", { name: "Active" })).toBeTruthy();
    expect(sharedClaude.getByRole("button", { name: "Switch" })).toBeTruthy();
  });

  it("lists skills with their scope line; Copy location copies the source", async () => {
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    render(<SkillsPanel />);
    expect(texts()).toEqual([["deploy", "No description provided.", "Claude Code · project/user scope"]]);
    const copy = screen.getByRole("button", { name: "Copy location" });
    expect(copy.getAttribute("title")).toBe("/h/.claude/skills/deploy/SKILL.md");
    fireEvent.click(copy);
    await waitFor(() => expect(writeText).toHaveBeenCalledWith("/h/.claude/skills/deploy/SKILL.md"));
    fireEvent.click(screen.getByRole("button", { name: "Disable" }));
    expect(cards()[0].dataset.disabled).toBe("true");
    fireEvent.change(screen.getByRole("searchbox", { name: "Search skills" }), { target: { value: "nothing" } });
    expect(screen.getByText("No skills found")).toBeTruthy();
  });
});
