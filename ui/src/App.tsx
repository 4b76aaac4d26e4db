// The page's root: holds what several views share (hosts, groups, tabs, sidebar
// switches, terminal preferences, AI settings, open dialogs), lays the window out and
// runs every host and group change the views ask for.
import { useCallback, useEffect, useRef, useState } from "react";
import { installNoSelectGuard } from "./lib/noSelect";
import { scheduleSplashHide } from "./lib/splash";
import { HostList } from "./hosts/HostList";
import { HostEditor } from "./hosts/HostEditor";
import { AddGroupDialog } from "./hosts/AddGroupDialog";
import { SettingsView } from "./settings/SettingsView";
import { useDataManagement } from "./settings/useDataManagement";
import { useAiForm } from "./settings/useAiForm";
import { QuickConnectPalette } from "./palette/QuickConnectPalette";
import { LeftSidebar, type SidebarItem } from "./app/LeftSidebar";
import { SftpPage } from "./sftp/SftpPage";
import { PortForwardingView } from "./forwarding/PortForwardingView";
import { useHostStore } from "./app/useHostStore";
import { useStoreChanges } from "./lib/storeChanges";
import { useAiSettings } from "./app/useAiSettings";
import { useTerminalPreferences } from "./app/useTerminalPreferences";
import { useSnippets } from "./snippets/useSnippets";
import { SnippetsManager } from "./snippets/SnippetsManager";
import { useSkills } from "./skills/useSkills";
import { SkillsManager } from "./skills/SkillsManager";
import { HOST_AREA_TAB, TabBar, TerminalTabView, useTabShortcuts, useTerminalTabs, type Host } from "./tabs";

export const SIDEBAR_DEFAULT_WIDTH = 250;
export const SIDEBAR_MIN_WIDTH = 160;
export const SIDEBAR_MAX_WIDTH = 222;

export default function App() {
  const [activeTab, setActiveTab] = useState<string>(HOST_AREA_TAB);
  const [sidebarItem, setSidebarItem] = useState<SidebarItem>("hosts");
  const [showLeftSidebar, setShowLeftSidebar] = useState(true);
  const [showRightSidebar, setShowRightSidebar] = useState(false);
  const [sidebarWidth, setSidebarWidth] = useState(SIDEBAR_DEFAULT_WIDTH);
  const [editor, setEditor] = useState<{ open: boolean; host: Host | null }>({ open: false, host: null });
  const [addGroupOpen, setAddGroupOpen] = useState(false);
  const [paletteOpen, setPaletteOpen] = useState(false);
  const dragging = useRef(false);

  // Mount order: selection guard, splash and sidebar drag, hosts and groups, AI
  // settings, terminal preferences, then the tab keys.
  useEffect(() => installNoSelectGuard(), []);

  useEffect(() => {
    const cancelSplash = scheduleSplashHide();
    const onMouseMove = (event: MouseEvent) => {
      if (!dragging.current) return;
      setSidebarWidth(Math.min(SIDEBAR_MAX_WIDTH, Math.max(SIDEBAR_MIN_WIDTH, event.clientX)));
    };
    const onMouseUp = () => {
      dragging.current = false;
      document.body.style.cursor = "default";
    };
    window.addEventListener("mousemove", onMouseMove);
    window.addEventListener("mouseup", onMouseUp);
    return () => {
      cancelSplash();
      window.removeEventListener("mousemove", onMouseMove);
      window.removeEventListener("mouseup", onMouseUp);
    };
  }, []);

  const store = useHostStore();
  const { loadHostsAndGroups } = store;
  useEffect(() => {
    void loadHostsAndGroups();
  }, [loadHostsAndGroups]);

  const { aiSettings, setAiSettings, adoptAiConfig } = useAiSettings();
  const prefs = useTerminalPreferences();
  const aiForm = useAiForm(aiSettings);
  const data = useDataManagement({ reloadHostsAndGroups: store.reloadHostsAndGroups, adoptAiConfig });
  const snippetList = useSnippets();
  const skillList = useSkills();

  const hideLeftSidebar = useCallback(() => setShowLeftSidebar(false), []);
  const tabs = useTerminalTabs(setActiveTab, hideLeftSidebar);
  useTabShortcuts(tabs.tabs, setActiveTab);

  const chooseSidebarItem = useCallback((item: SidebarItem) => {
    setSidebarItem(item);
    if (item !== "sftp") setActiveTab(HOST_AREA_TAB);
  }, []);

  const openEditor = useCallback((host: Host | null) => setEditor({ open: true, host }), []);
  const onAddHost = useCallback(() => openEditor(null), [openEditor]);
  const onAddGroup = useCallback(() => setAddGroupOpen(true), []);
  const closePalette = useCallback(() => setPaletteOpen(false), []);
  const onRemoveHost = useCallback((id: string) => void store.removeHost(id), [store.removeHost]);
  const onDuplicateHost = useCallback((host: Host) => void store.duplicateHost(host), [store.duplicateHost]);

  const isTerminalActive = activeTab !== HOST_AREA_TAB && tabs.tabs.some((tab) => tab.id === activeTab);
  const showSftp = sidebarItem === "sftp";
  const hostAreaShown = !showSftp && activeTab === HOST_AREA_TAB;

  // The database summary is asked for each time the settings view comes to the front,
  // and again while it is shown whenever any window changes the hosts or tunnel rules.
  const settingsShown = hostAreaShown && sidebarItem === "settings";
  const { refreshDbInfo } = data;
  useEffect(() => {
    if (settingsShown) refreshDbInfo();
  }, [settingsShown, refreshDbInfo]);
  useStoreChanges(["hosts", "tunnels"], () => {
    if (settingsShown) refreshDbInfo();
  });

  const hostAreaView = () => {
    switch (sidebarItem) {
      case "hosts":
        return (
          <HostList
            hosts={store.hosts}
            allGroups={store.allGroups}
            isActive={hostAreaShown}
            suppressKeyboardConnect={editor.open || addGroupOpen || paletteOpen}
            onConnect={tabs.openHostTab}
            onAddHost={onAddHost}
            onAddGroup={onAddGroup}
            onDeleteGroup={store.deleteGroup}
            onEditHost={openEditor}
            onRemoveHost={onRemoveHost}
            onDuplicateHost={onDuplicateHost}
          />
        );
      case "settings":
        return (
          <SettingsView
            terminal={{
              themeName: prefs.themeName,
              onThemeChange: prefs.setThemeName,
              scrollback: prefs.scrollback,
              onScrollbackChange: prefs.setScrollback,
            }}
            data={data}
            aiFields={aiSettings}
            onAiFieldsChange={setAiSettings}
            aiForm={aiForm}
          />
        );
      case "port-forwarding":
        return <PortForwardingView hosts={store.hosts} onNewHost={onAddHost} />;
      case "snippets":
        return (
          <SnippetsManager
            snippets={snippetList.snippets}
            onSaveSnippet={snippetList.onSaveSnippet}
            onDeleteSnippet={snippetList.onDeleteSnippet}
          />
        );
      case "skills":
        return (
          <SkillsManager
            skills={skillList.skills}
            onSaveSkill={skillList.onSaveSkill}
            onDeleteSkill={skillList.onDeleteSkill}
            onExportSkills={() => void skillList.onExportSkills()}
            onImportSkills={() => void skillList.onImportSkills()}
          />
        );
      default:
        return null;
    }
  };

  return (
    <div className="flex h-full w-full select-none flex-col overflow-hidden bg-mk-base text-white">
      <TabBar
        activeTab={activeTab}
        tabs={tabs.tabs}
        onTabClick={setActiveTab}
        onCloseTab={tabs.closeTab}
        showLeftSidebar={showLeftSidebar}
        onToggleLeftSidebar={() => setShowLeftSidebar((shown) => !shown)}
        showRightSidebar={showRightSidebar}
        onToggleRightSidebar={() => setShowRightSidebar((shown) => !shown)}
        isTerminalActive={isTerminalActive}
        onAddTab={() => setPaletteOpen(true)}
      />
      <div className="flex min-h-0 flex-1">
        {showLeftSidebar && (
          <aside
            className="group relative h-full shrink-0 border-r border-mk-surface0 bg-mk-mantle"
            style={{ width: sidebarWidth }}
          >
            <LeftSidebar activeTab={sidebarItem} onTabChange={chooseSidebarItem} />
            <div
              data-sidebar-resizer
              className="absolute -right-[2px] top-0 z-10 h-full w-1 cursor-col-resize opacity-0 hover:bg-mk-blue group-hover:opacity-100"
              onMouseDown={(event) => {
                event.preventDefault();
                dragging.current = true;
                document.body.style.cursor = "col-resize";
              }}
            />
          </aside>
        )}
        <main className="relative min-h-0 min-w-0 flex-1">
          {showSftp && <SftpPage hosts={store.hosts} />}
          <div className="h-full" style={{ display: hostAreaShown ? undefined : "none" }} data-host-area>
            {hostAreaView()}
          </div>
          {/* Every tab stays mounted; only the active one is displayed. */}
          <div className="h-full" style={{ display: hostAreaShown || showSftp ? "none" : undefined }}>
            {tabs.tabs.map((tab) => (
              <TerminalTabView
                key={tab.id}
                tab={tab}
                isActiveTab={!showSftp && tab.id === activeTab}
                showRightSidebar={showRightSidebar}
                tabs={tabs}
                scrollbackLines={prefs.scrollbackLines}
                fontSize={prefs.fontSize}
                onFontSizeChange={prefs.setFontSize}
                onUpdateHost={store.patchHostIcon}
                onHostsRefresh={loadHostsAndGroups}
                snippets={snippetList.snippets}
                skills={skillList.skills}
              />
            ))}
          </div>
        </main>
      </div>

      <HostEditor
        isOpen={editor.open}
        onClose={() => setEditor((current) => ({ ...current, open: false }))}
        onSave={(host) => (editor.host ? store.saveEditedHost(editor.host, host) : void store.saveHost(host))}
        initialHost={editor.host}
        existingGroups={store.allGroups}
      />
      <AddGroupDialog
        isOpen={addGroupOpen}
        onClose={() => setAddGroupOpen(false)}
        onSave={(name) => void store.addGroup(name)}
      />
      <QuickConnectPalette
        isOpen={paletteOpen}
        onClose={closePalette}
        hosts={store.hosts}
        onConnect={tabs.openHostTab}
        onAddHost={onAddHost}
      />
    </div>
  );
}
