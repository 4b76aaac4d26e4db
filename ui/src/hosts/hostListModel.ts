// What the host list shows: search, grouping, sorting, deletable groups, keyboard
// order and context-menu placement, as plain functions of its inputs.
import type { Host } from "./host";

export type SortMode = string; // "none", "asc", "desc"; other stored texts sort ascending
export type ViewMode = string; // "grid", "list"; other stored texts give one plain column

export interface HostGroup {
  /** The group's header text: its name as stored, or the "Ungrouped" text. */
  key: string;
  hosts: Host[];
}

// Natural order: digit runs by value, case and accents ignored, in the default locale.
const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });
export const naturalCompare = (a: string, b: string): number => collator.compare(a, b);

/** Label case-insensitively, address exactly as typed; the search text is not trimmed. */
export function matchesSearch(host: Host, search: string): boolean {
  if (!search) return true;
  return (host.label ?? "").toLowerCase().includes(search.toLowerCase()) || (host.address ?? "").includes(search);
}

function sortKey(host: Host): string {
  return (host.label || host.address || "").trim().toLowerCase();
}

export function sortHosts(hosts: readonly Host[], mode: SortMode): Host[] {
  if (mode === "none") return hosts.slice();
  // Array.prototype.sort is stable, so equal keys keep their input order.
  const ascending = hosts.slice().sort((a, b) => naturalCompare(sortKey(a), sortKey(b)));
  return mode === "desc" ? ascending.reverse() : ascending;
}

/**
 * The hosts that pass the search, gathered under their group (untrimmed; no group
 * goes under `ungrouped`), groups in the order of their first host, each sorted.
 * `sorted` is the hosts already in sort order (see sortHosts): sorting does not depend on
 * the search, so a list that is searched keystroke by keystroke is sorted only once.
 */
export function groupHosts(
  hosts: readonly Host[],
  search: string,
  mode: SortMode,
  ungrouped: string,
  sorted: readonly Host[] = sortHosts(hosts, mode),
): HostGroup[] {
  return groupInOrder(hosts, sorted, (host) => matchesSearch(host, search), ungrouped);
}

/**
 * Groups of the hosts that `passes` lets through: in the order of each group's first host in
 * `hosts`, each holding its hosts in the order of `ordered` (the same hosts, sorted).
 */
export function groupInOrder(
  hosts: readonly Host[],
  ordered: readonly Host[],
  passes: (host: Host) => boolean,
  ungrouped: string,
): HostGroup[] {
  const groups = new Map<string, Host[]>();
  const passing = new Set<Host>();
  for (const host of hosts) {
    if (!passes(host)) continue;
    passing.add(host);
    const key = host.group ? host.group : ungrouped;
    if (!groups.has(key)) groups.set(key, []);
  }
  for (const host of ordered) {
    if (passing.has(host)) groups.get(host.group ? host.group : ungrouped)!.push(host);
  }
  return Array.from(groups, ([key, list]) => ({ key, hosts: list }));
}

/** Groups that may be deleted: named, not any casing of "default", and without hosts. */
export function deletableGroups(allGroups: readonly string[], hosts: readonly Host[]): string[] {
  const used = new Set(hosts.map((host) => (host.group ?? "").trim()));
  const names = new Set<string>();
  for (const group of allGroups) {
    const name = group.trim();
    if (name && name.toLowerCase() !== "default" && !used.has(name)) names.add(name);
  }
  return Array.from(names).sort(naturalCompare);
}

export function nextSortMode(mode: SortMode): SortMode {
  if (mode === "none") return "asc";
  if (mode === "asc") return "desc";
  return "none";
}

/** The host an arrow key moves to, from the current selection. */
export function stepSelection(order: readonly string[], selected: string | null, step: 1 | -1): string | null {
  if (order.length === 0) return null;
  const index = selected === null ? -1 : order.indexOf(selected);
  if (index < 0) return order[0];
  return order[Math.min(order.length - 1, Math.max(0, index + step))];
}

export const MENU_MARGIN = 8;
const ASSUMED_MENU = { width: 220, height: 320 };

/** Where the context menu opens: at the pointer, kept inside for an assumed size. */
export function initialMenuPosition(x: number, y: number, viewWidth: number, viewHeight: number) {
  let left = x;
  let top = y;
  if (left + ASSUMED_MENU.width + MENU_MARGIN > viewWidth) left = viewWidth - ASSUMED_MENU.width - MENU_MARGIN;
  if (left < MENU_MARGIN) left = MENU_MARGIN;
  if (top + ASSUMED_MENU.height + MENU_MARGIN > viewHeight) top = viewHeight - ASSUMED_MENU.height - MENU_MARGIN;
  if (top < MENU_MARGIN) top = MENU_MARGIN;
  return { x: left, y: top };
}

/** The same position corrected with the menu's measured size: right and bottom first. */
export function fitMenuPosition(
  x: number,
  y: number,
  width: number,
  height: number,
  viewWidth: number,
  viewHeight: number,
) {
  let left = x;
  let top = y;
  if (left + width > viewWidth - MENU_MARGIN) left = viewWidth - MENU_MARGIN - width;
  if (top + height > viewHeight - MENU_MARGIN) top = viewHeight - MENU_MARGIN - height;
  if (left < MENU_MARGIN) left = MENU_MARGIN;
  if (top < MENU_MARGIN) top = MENU_MARGIN;
  return { x: left, y: top };
}
