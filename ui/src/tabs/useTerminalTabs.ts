// The tab list state of App and its operations. The active tab stays App's state
// ("vaults" for the host area); the hook changes it through the setter App passes.

import { useCallback, useRef, useState, type Dispatch, type SetStateAction } from "react";
import type { Host } from "../hosts/host";
import { newId } from "../lib/newId";
import { broadcastToTab } from "./broadcast";
import type { SplitDirection, SplitSide } from "./layout";
import {
  closeTabPane,
  createTab,
  setTabActivePane,
  setTabPaneCwd,
  setTabSplitRatio,
  splitTabPane,
  tabPaneIds,
  toggleTabBroadcast,
  type Tab,
} from "./tab";

export const HOST_AREA_TAB = "vaults";

export interface TerminalTabs {
  tabs: Tab[];
  openHostTab(host: Host): void;
  closeTab(tabId: string): void;
  splitPane(tabId: string, direction: SplitDirection): void;
  closePane(tabId: string, paneId: string): void;
  toggleBroadcast(tabId: string): void;
  setActivePane(tabId: string, paneId: string): void;
  setPaneCwd(tabId: string, paneId: string, directory: string): void;
  setSplitRatio(tabId: string, path: readonly SplitSide[], ratio: number): void;
  broadcastData(tabId: string, data: string): void;
}

export function useTerminalTabs(
  setActiveTab: Dispatch<SetStateAction<string>>,
  hideLeftSidebar: () => void,
): TerminalTabs {
  const [tabs, setTabs] = useState<Tab[]>([]);
  const tabsRef = useRef(tabs);
  tabsRef.current = tabs;

  /** Replaces one tab by what `change` makes of it; null or the same record changes nothing. */
  const update = useCallback((tabId: string, change: (tab: Tab) => Tab | null) => {
    setTabs((current) => {
      const index = current.findIndex((tab) => tab.id === tabId);
      if (index < 0) return current;
      const next = change(current[index]);
      if (!next || next === current[index]) return current;
      const copy = current.slice();
      copy[index] = next;
      return copy;
    });
  }, []);

  const openHostTab = useCallback(
    (host: Host) => {
      hideLeftSidebar();
      // Sessions are registered under pane ids in the one back end that every window shares.
      const id = newId();
      const tab = createTab(host, id);
      setTabs((current) => [...current, tab]);
      setActiveTab(id);
    },
    [hideLeftSidebar, setActiveTab],
  );

  const closeTab = useCallback(
    (tabId: string) => {
      setTabs((current) => current.filter((tab) => tab.id !== tabId));
      setActiveTab((active) => (active === tabId ? HOST_AREA_TAB : active));
    },
    [setActiveTab],
  );

  const splitPane = useCallback(
    (tabId: string, direction: SplitDirection) => update(tabId, (tab) => splitTabPane(tab, direction)),
    [update],
  );
  const closePane = useCallback(
    (tabId: string, paneId: string) => update(tabId, (tab) => closeTabPane(tab, paneId)),
    [update],
  );
  const toggleBroadcast = useCallback((tabId: string) => update(tabId, toggleTabBroadcast), [update]);
  const setActivePane = useCallback(
    (tabId: string, paneId: string) =>
      update(tabId, (tab) => (tabPaneIds(tab).length > 1 ? setTabActivePane(tab, paneId) : null)),
    [update],
  );
  const setPaneCwd = useCallback(
    (tabId: string, paneId: string, directory: string) =>
      update(tabId, (tab) => setTabPaneCwd(tab, paneId, directory)),
    [update],
  );
  const setSplitRatio = useCallback(
    (tabId: string, path: readonly SplitSide[], ratio: number) =>
      update(tabId, (tab) => setTabSplitRatio(tab, path, ratio)),
    [update],
  );
  const broadcastData = useCallback((tabId: string, data: string) => {
    const tab = tabsRef.current.find((candidate) => candidate.id === tabId);
    if (tab) broadcastToTab(tab, data);
  }, []);

  return {
    tabs,
    openHostTab,
    closeTab,
    splitPane,
    closePane,
    toggleBroadcast,
    setActivePane,
    setPaneCwd,
    setSplitRatio,
    broadcastData,
  };
}
