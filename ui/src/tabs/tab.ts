// The terminal tab record and the operations App runs on it. Every operation returns
// a new record (or null when it changes nothing); none mutates its input.

import { newId } from "../lib/newId";
import {
  closeLayoutPane,
  layoutOrLeaf,
  leafIds,
  setRatioAt,
  splitLayout,
  type PaneLayout,
  type SplitDirection,
  type SplitSide,
} from "./layout";
import { hostTitle, isLocalHost, type Host } from "../hosts/host";

export { isLocalHost };

export interface Tab {
  /** A random UUID (`newId`), so unique across windows; also the first pane's id. */
  id: string;
  /** The host as it was when the tab opened; never refreshed. */
  host: Host;
  title: string;
  type: "terminal";
  broadcastInput: boolean;
  /** Absent until the first split: one leaf named by the tab id. */
  paneLayout?: PaneLayout;
  activePaneId?: string;
  /** Last working directory each pane reported. */
  paneCwd?: Record<string, string>;
}

export function createTab(host: Host, id: string): Tab {
  return { id, host, title: hostTitle(host), type: "terminal", broadcastInput: false };
}

export function tabLayout(tab: Tab): PaneLayout {
  return layoutOrLeaf(tab.paneLayout, tab.id);
}

export function tabPaneIds(tab: Tab): string[] {
  return leafIds(tabLayout(tab));
}

/** `activePaneId` when it names a leaf, else the first leaf. */
export function effectiveActivePane(tab: Tab): string | undefined {
  const ids = tabPaneIds(tab);
  return tab.activePaneId !== undefined && ids.includes(tab.activePaneId) ? tab.activePaneId : ids[0];
}

function isSplittable(tab: Tab): boolean {
  return tab.type === "terminal" && !!tab.host;
}

/** Splits the active pane; the new pane becomes active and inherits its directory. */
export function splitTabPane(tab: Tab, direction: SplitDirection, makeId: () => string = newId): Tab | null {
  if (!isSplittable(tab)) return null;
  const ids = tabPaneIds(tab);
  const target = tab.activePaneId !== undefined && ids.includes(tab.activePaneId) ? tab.activePaneId : ids[0];
  if (target === undefined) return null;
  const newPaneId = makeId();
  const paneLayout = splitLayout(tabLayout(tab), target, direction, newPaneId);
  if (!paneLayout) return null;
  return {
    ...tab,
    paneLayout,
    activePaneId: newPaneId,
    paneCwd: { ...tab.paneCwd, [newPaneId]: tab.paneCwd?.[target] ?? "" },
  };
}

/** Closes one pane of a tab with several; ratios stay, broadcast ends at one pane. */
export function closeTabPane(tab: Tab, paneId: string): Tab | null {
  if (!isSplittable(tab)) return null;
  const paneLayout = closeLayoutPane(tabLayout(tab), paneId);
  if (!paneLayout) return null;
  const remaining = leafIds(paneLayout);
  const wasActive = effectiveActivePane(tab) === paneId;
  const activePaneId =
    !wasActive && tab.activePaneId !== undefined && remaining.includes(tab.activePaneId)
      ? tab.activePaneId
      : remaining[0];
  return {
    ...tab,
    paneLayout,
    activePaneId,
    broadcastInput: remaining.length > 1 ? tab.broadcastInput : false,
  };
}

export function toggleTabBroadcast(tab: Tab): Tab {
  if (tab.type !== "terminal") return tab;
  const broadcastInput = tabPaneIds(tab).length > 1 ? !tab.broadcastInput : false;
  return { ...tab, broadcastInput };
}

export function setTabActivePane(tab: Tab, paneId: string): Tab {
  return tab.activePaneId === paneId ? tab : { ...tab, activePaneId: paneId };
}

export function setTabPaneCwd(tab: Tab, paneId: string, directory: string): Tab {
  if (tab.paneCwd?.[paneId] === directory) return tab;
  return { ...tab, paneCwd: { ...tab.paneCwd, [paneId]: directory } };
}

export function setTabSplitRatio(tab: Tab, path: readonly SplitSide[], ratio: number): Tab | null {
  if (!isSplittable(tab)) return null;
  const paneLayout = setRatioAt(tabLayout(tab), path, ratio);
  return paneLayout ? { ...tab, paneLayout } : null;
}
