import type { Direction, PaneNode, Tab } from "./model";

type Shape = string | { dir: Direction; children: Shape[] };

export const TEMPLATES: readonly { name: string; shape: Shape }[] = [
  { name: "Frontend", shape: { dir: "column", children: ["Dev server", "Tests"] } },
  { name: "Full-stack", shape: { dir: "row", children: ["Frontend", { dir: "column", children: ["API", "Database"] }] } },
  { name: "Rust", shape: { dir: "column", children: ["Cargo", "Tests"] } },
  { name: "Docker", shape: { dir: "column", children: ["Compose", "Logs", "Shell"] } },
  { name: "Remote", shape: "Remote shell" },
  { name: "AI coding", shape: { dir: "row", children: ["Editor tools", "AI CLI"] } },
  {
    name: "DevOps",
    shape: {
      dir: "row",
      children: [
        { dir: "column", children: ["Infrastructure", "Deploy"] },
        { dir: "column", children: ["Logs", "Metrics"] },
      ],
    },
  },
];

let paneCounter = 0;
let splitCounter = 0;

function buildNode(shape: Shape, ms: number): PaneNode {
  if (typeof shape === "string") {
    return { kind: "leaf", id: `template-pane-${ms}-${++paneCounter}`, sessionId: "", titleOverride: shape };
  }
  const children = shape.children.map((c) => buildNode(c, ms));
  return {
    kind: "split",
    id: `template-split-${ms}-${++splitCounter}`,
    direction: shape.dir,
    ratios: children.map(() => 1 / children.length),
    children,
  };
}

/** One tab named after the template; its first leaf is the active pane. */
export function buildTemplate(name: string): Tab | null {
  const template = TEMPLATES.find((t) => t.name === name);
  if (!template) return null;
  const ms = Date.now();
  const root = buildNode(template.shape, ms);
  let first = root;
  while (first.kind === "split") first = first.children[0];
  return { id: `template-tab-${ms}`, title: template.name, rootPane: root, activePaneId: first.id };
}
