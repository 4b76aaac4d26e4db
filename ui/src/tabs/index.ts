// Terminal tabs and split panes: what App wires in.
//
//   const [activeTab, setActiveTab] = useState("vaults");
//   const tabs = useTerminalTabs(setActiveTab, () => setShowLeftSidebar(false));
//   useTabShortcuts(tabs.tabs, setActiveTab);        // Cmd/Ctrl+1..9, primary+F
//
//   <TabBar activeTab tabs={tabs.tabs} onTabClick={setActiveTab} onCloseTab={tabs.closeTab}
//           showLeftSidebar onToggleLeftSidebar showRightSidebar onToggleRightSidebar
//           isTerminalActive={activeTab !== "vaults" && tabs.tabs.some((t) => t.id === activeTab)}
//           onAddTab={openQuickConnect} />
//
//   For every tab (all stay mounted; only the active one is displayed):
//   <TerminalTabView key={tab.id} tab={tab} isActiveTab={tab.id === activeTab}
//           showRightSidebar tabs={tabs}
//           scrollbackLines={number, 2000 when the setting is not a number}
//           fontSize onFontSizeChange={(size) => store the font size (already clamped to 6..72)}
//           onUpdateHost={(hostWithIcon) => patch ONLY the icon of that host in the list:
//                         the pane has already stored it with update_host_icon; never
//                         save_host this record, it is the tab's stale copy}
//           onHostsRefresh={loadHostsAndGroups} snippets skills />
//
//   Host list and palette `onConnect` = tabs.openHostTab(host).

export { TabBar, type TabBarProps, type TabBarTab } from "./TabBar";
export { TerminalTabView, RIGHT_SIDEBAR_PREFIX, type TerminalTabViewProps } from "./TerminalTabView";
export { useTerminalTabs, HOST_AREA_TAB, type TerminalTabs } from "./useTerminalTabs";
export { useTabShortcuts, handleTabShortcut } from "./shortcuts";
export { isLocalHost, effectiveActivePane, tabPaneIds, type Tab } from "./tab";
export type { PaneLayout, SplitDirection } from "./layout";
export type { Host } from "../hosts/host";
