// The pane tree of a terminal tab: pure operations that always return new nodes.

export type SplitDirection = "vertical" | "horizontal";

export interface LeafNode {
  type: "leaf";
  id: string;
}

export interface SplitNode {
  type: "split";
  /** "vertical": sides next to each other (first on the left); "horizontal": first above. */
  direction: SplitDirection;
  /** Share of the first side. */
  ratio: number;
  first: PaneLayout;
  second: PaneLayout;
}

/** A removed pane; only exists while a close collapses the tree. */
export interface EmptyNode {
  type: "empty";
}

export type PaneLayout = LeafNode | SplitNode | EmptyNode;

export type SplitSide = "first" | "second";

export const MAX_PANES = 8;

const clamp = (value: number, min: number, max: number) => Math.min(max, Math.max(min, value));

/** Leaf ids depth first, the first side before the second. */
export function leafIds(node: PaneLayout): string[] {
  switch (node.type) {
    case "leaf":
      return [node.id];
    case "split":
      return [...leafIds(node.first), ...leafIds(node.second)];
    default:
      return [];
  }
}

/** The stored layout of a tab, or the single leaf named by the tab id when it has none. */
export function layoutOrLeaf(layout: PaneLayout | undefined, tabId: string): PaneLayout {
  return layout ?? { type: "leaf", id: tabId };
}

/**
 * Gives every split the share of leaves on its first side, whatever the directions,
 * so a side holding two stacked panes gets two shares of the width.
 */
export function rebalance(node: PaneLayout, total = leafIds(node).length): PaneLayout {
  if (node.type !== "split") return node;
  const firstCount = leafIds(node.first).length;
  const secondCount = leafIds(node.second).length;
  return {
    ...node,
    ratio: total === 0 ? 0.5 : clamp(firstCount / total, 0.05, 0.95),
    first: rebalance(node.first, firstCount),
    second: rebalance(node.second, secondCount),
  };
}

/** Replaces the leaf `targetId` by `replacement`; null when there is no such leaf. */
function replaceLeaf(node: PaneLayout, targetId: string, replacement: PaneLayout): PaneLayout | null {
  if (node.type === "leaf") return node.id === targetId ? replacement : null;
  if (node.type !== "split") return null;
  const first = replaceLeaf(node.first, targetId, replacement);
  if (first) return { ...node, first };
  const second = replaceLeaf(node.second, targetId, replacement);
  if (second) return { ...node, second };
  return null;
}

/**
 * Splits `targetId` in two, the new pane `newPaneId` second, and rebalances the whole
 * tree. Null when the tree already holds MAX_PANES leaves or has no such leaf.
 */
export function splitLayout(
  layout: PaneLayout,
  targetId: string,
  direction: SplitDirection,
  newPaneId: string,
): PaneLayout | null {
  if (leafIds(layout).length >= MAX_PANES) return null;
  const split: SplitNode = {
    type: "split",
    direction,
    ratio: 0.5,
    first: { type: "leaf", id: targetId },
    second: { type: "leaf", id: newPaneId },
  };
  const replaced = replaceLeaf(layout, targetId, split);
  return replaced ? rebalance(replaced) : null;
}

/** Removes leaf `paneId` and lifts its sibling into the place of their split. */
function removeLeaf(node: PaneLayout, paneId: string): PaneLayout {
  if (node.type === "leaf") return node.id === paneId ? { type: "empty" } : node;
  if (node.type !== "split") return node;
  const first = removeLeaf(node.first, paneId);
  const second = removeLeaf(node.second, paneId);
  if (first.type === "empty" && second.type === "empty") return { type: "empty" };
  if (first.type === "empty") return second;
  if (second.type === "empty") return first;
  if (first === node.first && second === node.second) return node;
  return { ...node, first, second };
}

/**
 * The tree without `paneId`; the remaining splits keep their ratios. Null when the
 * tree holds at most one leaf or no leaf `paneId`.
 */
export function closeLayoutPane(layout: PaneLayout, paneId: string): PaneLayout | null {
  const ids = leafIds(layout);
  if (ids.length <= 1 || !ids.includes(paneId)) return null;
  return removeLeaf(layout, paneId);
}

/** Sets the ratio (clamped to 0..1) of the split reached by `path`; null when that is no split. */
export function setRatioAt(node: PaneLayout, path: readonly SplitSide[], ratio: number): PaneLayout | null {
  if (node.type !== "split") return null;
  if (path.length === 0) return { ...node, ratio: clamp(ratio, 0, 1) };
  const [side, ...rest] = path;
  const child = setRatioAt(node[side], rest, ratio);
  return child ? { ...node, [side]: child } : null;
}

/** The ratio a split is drawn with: its stored one (0.5 when not a number) within 0.1..0.9. */
export function displayRatio(ratio: unknown): number {
  const value = typeof ratio === "number" && Number.isFinite(ratio) ? ratio : 0.5;
  return clamp(value, 0.1, 0.9);
}

/** Grid tracks of a split: the two sides share what the 6 px divider leaves. */
export function splitTracks(ratio: unknown): string {
  const r = displayRatio(ratio);
  const first = Math.round(r * 10000) / 10000;
  const second = Math.round((1 - r) * 10000) / 10000;
  return `minmax(0, ${first}fr) ${DIVIDER_PX}px minmax(0, ${second}fr)`;
}

export const DIVIDER_PX = 6;

/** Bound for a divider drag over a split `size` px long: each side keeps 120 px where it can. */
export function dragBound(size: number): number {
  return clamp(120 / size, 0.05, 0.45);
}

/** Ratio for a pointer that moved `delta` px from where a drag started at `startRatio`. */
export function draggedRatio(startRatio: number, delta: number, size: number): number {
  const bound = dragBound(size);
  return clamp(startRatio + delta / size, bound, 1 - bound);
}
