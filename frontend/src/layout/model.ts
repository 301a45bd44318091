// Tabs and pane trees, and the pure tree operations behind the layout actions.
import { countedId } from "../stores/ids";

export type Direction = "row" | "column";

export type PaneLeaf = {
  kind: "leaf";
  id: string;
  sessionId: string;
  // Read back from the back end, optional texts may be null: null means absent.
  profileName?: string | null;
  profileCommand?: string | null;
  profileArgs?: string[];
  cwd?: string | null;
  zoomed?: boolean;
  locked?: boolean;
  titleOverride?: string | null;
};

export type PaneSplit = {
  kind: "split";
  id: string;
  direction: Direction;
  ratios: number[];
  children: PaneNode[];
};

export type PaneNode = PaneLeaf | PaneSplit;

export type Tab = {
  id: string;
  title: string;
  rootPane: PaneNode;
  activePaneId: string;
};

export const MIN_SHARE = 0.1;

export function present<T>(value: T | null | undefined): value is T {
  return value !== null && value !== undefined;
}

export function newLeaf(extra: Partial<PaneLeaf> = {}): PaneLeaf {
  return { kind: "leaf", id: countedId("pane"), sessionId: "", ...extra };
}

export function newSplit(direction: Direction, children: PaneNode[]): PaneSplit {
  return {
    kind: "split",
    id: countedId("split"),
    direction,
    ratios: children.map(() => 1 / children.length),
    children,
  };
}

/** Leaves in depth-first order, children in order. */
export function leaves(node: PaneNode): PaneLeaf[] {
  return node.kind === "leaf" ? [node] : node.children.flatMap(leaves);
}

export function findLeaf(node: PaneNode, id: string): PaneLeaf | undefined {
  return leaves(node).find((l) => l.id === id);
}

export function firstLeaf(node: PaneNode): PaneLeaf {
  return leaves(node)[0];
}

/** The leaf a tab shows alone: the first zoomed one in depth-first order. */
export function zoomedLeaf(node: PaneNode): PaneLeaf | undefined {
  return leaves(node).find((l) => l.zoomed);
}

/** The leaves a tab draws: its zoomed one alone, else all of them. */
export function drawnLeaves(node: PaneNode): PaneLeaf[] {
  const zoomed = zoomedLeaf(node);
  return zoomed ? [zoomed] : leaves(node);
}

export function mapLeaf(node: PaneNode, id: string, fn: (leaf: PaneLeaf) => PaneNode): PaneNode {
  if (node.kind === "leaf") return node.id === id ? fn(node) : node;
  let changed = false;
  const children = node.children.map((c) => {
    const next = mapLeaf(c, id, fn);
    if (next !== c) changed = true;
    return next;
  });
  return changed ? { ...node, children } : node;
}

/** Removes a leaf; splits left with one child give way to it, fewer children share equally. */
export function removeLeaf(node: PaneNode, id: string): PaneNode | null {
  if (node.kind === "leaf") return node.id === id ? null : node;
  const children = node.children.map((c) => removeLeaf(c, id)).filter(present);
  if (children.length === 0) return null;
  if (children.length === 1) return children[0];
  if (children.length < node.children.length) {
    return { ...node, children, ratios: children.map(() => 1 / children.length) };
  }
  const same = children.every((c, i) => c === node.children[i]);
  return same ? node : { ...node, children };
}

export function effectiveRatios(split: PaneSplit): number[] {
  const n = split.children.length;
  if (split.ratios.length !== n) return split.children.map(() => 1 / n);
  const raised = split.ratios.map((r) => Math.max(r, MIN_SHARE));
  const sum = raised.reduce((a, b) => a + b, 0);
  return raised.map((r) => r / sum);
}

const round6 = (x: number) => Math.round(x * 1e6) / 1e6;

export function resizeInTree(node: PaneNode, splitId: string, index: number, share: number): PaneNode {
  if (node.kind === "leaf") return node;
  if (node.id === splitId) {
    if (index < 0 || index >= node.children.length - 1) return node;
    const r = effectiveRatios(node);
    const pair = r[index] + r[index + 1];
    const s = Math.min(Math.max(share, MIN_SHARE), pair - MIN_SHARE);
    r[index] = round6(s);
    r[index + 1] = round6(pair - s);
    return { ...node, ratios: r };
  }
  let changed = false;
  const children = node.children.map((c) => {
    const next = resizeInTree(c, splitId, index, share);
    if (next !== c) changed = true;
    return next;
  });
  return changed ? { ...node, children } : node;
}

type Rect = { x: number; y: number; w: number; h: number };

function layoutRects(node: PaneNode, rect: Rect, out: { leaf: PaneLeaf; rect: Rect }[]) {
  if (node.kind === "leaf") {
    out.push({ leaf: node, rect });
    return;
  }
  const r = effectiveRatios(node);
  let offset = 0;
  node.children.forEach((child, i) => {
    const part =
      node.direction === "row"
        ? { x: rect.x + offset * rect.w, y: rect.y, w: r[i] * rect.w, h: rect.h }
        : { x: rect.x, y: rect.y + offset * rect.h, w: rect.w, h: r[i] * rect.h };
    offset += r[i];
    layoutRects(child, part, out);
  });
}

export type NeighborDirection = "left" | "right" | "up" | "down";

/** The leaf the focus moves to, or undefined when there is none that way. */
export function findNeighbor(root: PaneNode, fromId: string, direction: NeighborDirection): string | undefined {
  const placed: { leaf: PaneLeaf; rect: Rect }[] = [];
  layoutRects(root, { x: 0, y: 0, w: 1, h: 1 }, placed);
  const from = placed.find((p) => p.leaf.id === fromId);
  if (!from) return undefined;
  const cx = (r: Rect) => r.x + r.w / 2;
  const cy = (r: Rect) => r.y + r.h / 2;
  const overlap = (a0: number, a1: number, b0: number, b1: number) => Math.min(a1, b1) - Math.max(a0, b0) > 0;
  const horizontal = direction === "left" || direction === "right";
  let best: { id: string; score: number } | undefined;
  for (const p of placed) {
    if (p.leaf.id === fromId) continue;
    const a = from.rect;
    const b = p.rect;
    const side =
      direction === "left" ? cx(b) < cx(a) : direction === "right" ? cx(b) > cx(a) : direction === "up" ? cy(b) < cy(a) : cy(b) > cy(a);
    if (!side) continue;
    const across = horizontal ? overlap(a.y, a.y + a.h, b.y, b.y + b.h) : overlap(a.x, a.x + a.w, b.x, b.x + b.w);
    if (!across) continue;
    const along = horizontal ? Math.abs(cx(b) - cx(a)) : Math.abs(cy(b) - cy(a));
    const cross = horizontal ? Math.abs(cy(b) - cy(a)) : Math.abs(cx(b) - cx(a));
    const score = 10 * along + cross;
    if (!best || score < best.score) best = { id: p.leaf.id, score };
  }
  return best?.id;
}

/** The tab whose tree holds the pane. */
export function tabOfPane(tabs: readonly Tab[], paneId: string): Tab | undefined {
  return tabs.find((t) => findLeaf(t.rootPane, paneId) !== undefined);
}
