// The Hosts page: every saved host as a card under its group header, with search,
// grid or list layout, sorting by name, a context menu, keyboard selection and the
// buttons that open the host editor and the group dialogs.
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import clsx from "clsx";
import { ArrowUpDown, ChevronDown, ChevronRight, LayoutGrid, List, Monitor } from "lucide-react";
import { askConfirm, invoke, showMessage } from "../lib/bridge";
import { readHostSortName, readHostViewMode, writeHostSortName, writeHostViewMode } from "../lib/storage";
import { usePress } from "../components/usePress";
import { fillPlaceholder } from "../i18n/texts";
import { useLanguage } from "../i18n/useLanguage";
import type { Host } from "./host";
import { normaliseLocalOsId } from "./avatarOs";
import { DeleteGroupDialog } from "./DeleteGroupDialog";
import { HostContextMenu, type MenuAction } from "./HostContextMenu";
import { HostItem } from "./HostItem";
import { GroupedCards } from "../components/GroupedCards";
import {
  deletableGroups,
  groupHosts,
  initialMenuPosition,
  nextSortMode,
  sortHosts,
  stepSelection,
} from "./hostListModel";

export interface HostListProps {
  hosts: Host[];
  allGroups: string[];
  isActive: boolean;
  suppressKeyboardConnect: boolean;
  onConnect(host: Host): void;
  onAddHost(): void;
  onAddGroup(): void;
  /** Resolves once the group is deleted; rejects with the store's error text. */
  onDeleteGroup(name: string): Promise<void>;
  onEditHost(host: Host): void;
  onRemoveHost(id: string): void;
  onDuplicateHost(host: Host): void;
}

interface MenuState {
  x: number;
  y: number;
  hostId: string;
}

function isEditable(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return (
    target instanceof HTMLInputElement ||
    target instanceof HTMLTextAreaElement ||
    target instanceof HTMLSelectElement ||
    target.isContentEditable
  );
}

export function HostList(props: HostListProps) {
  const { hosts, allGroups, isActive, suppressKeyboardConnect } = props;
  const { onConnect, onAddHost, onAddGroup, onDeleteGroup, onEditHost, onRemoveHost, onDuplicateHost } = props;
  const { t } = useLanguage();
  const press = usePress();

  const [search, setSearch] = useState("");
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(() => new Set());
  const [localOsId, setLocalOsId] = useState<string | null>(null);
  const [sortMode, setSortMode] = useState(readHostSortName);
  const [viewMode, setViewMode] = useState(readHostViewMode);
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [deleteDialog, setDeleteDialog] = useState<{ chosen: string | null } | null>(null);
  const searchInput = useRef<HTMLInputElement>(null);

  const hostsRef = useRef(hosts);
  hostsRef.current = hosts;

  useEffect(() => {
    let alive = true;
    invoke<string>("get_local_os_id").then(
      (answer) => alive && setLocalOsId(normaliseLocalOsId(answer)),
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, []);

  // Sorted once per host list and sort mode; each search keystroke only filters and groups.
  const sorted = useMemo(() => sortHosts(hosts, sortMode), [hosts, sortMode]);
  const groups = useMemo(
    () => groupHosts(hosts, search, sortMode, t.hostList.ungrouped, sorted),
    [hosts, search, sortMode, t.hostList.ungrouped, sorted],
  );
  const removableGroups = useMemo(() => deletableGroups(allGroups, hosts), [allGroups, hosts]);
  const selectedHost = selectedId === null ? undefined : hosts.find((host) => host.id === selectedId);

  const findHost = (id: string) => hostsRef.current.find((host) => host.id === id);

  const onSelect = useCallback((id: string) => setSelectedId(id), []);
  const onContextMenu = useCallback((event: MouseEvent, id: string) => {
    event.preventDefault();
    setMenu({ ...initialMenuPosition(event.clientX, event.clientY, window.innerWidth, window.innerHeight), hostId: id });
  }, []);
  const dismissMenu = useCallback(() => setMenu(null), []);

  const onMenuAction = (action: MenuAction) => {
    const hostId = menu?.hostId;
    setMenu(null);
    const host = hostId === undefined ? undefined : findHost(hostId);
    if (!host) return;
    switch (action) {
      case "connect":
        onConnect(host);
        break;
      case "edit":
        onEditHost(host);
        break;
      case "duplicate":
        onDuplicateHost(host);
        break;
      case "copyLink":
        navigator.clipboard?.writeText(`ssh ${host.username}@${host.address}`).catch(() => undefined);
        break;
      case "remove":
        onRemoveHost(host.id);
        break;
    }
  };

  // Keyboard selection, connection and deletion while the list is the page shown.
  const keyboardPaused = !isActive || suppressKeyboardConnect || menu !== null || deleteDialog !== null;
  useEffect(() => {
    if (keyboardPaused) return;
    const order = groups.flatMap((group) => group.hosts.map((host) => host.id));
    const onKeyDown = (event: globalThis.KeyboardEvent) => {
      if (event.defaultPrevented) return;
      const inSearch = event.target === searchInput.current;
      if (inSearch) {
        if (event.key !== "ArrowDown" && event.key !== "ArrowUp" && event.key !== "Enter") return;
      } else if (isEditable(event.target)) {
        return;
      }
      if (order.length === 0) return;
      switch (event.key) {
        case "ArrowDown":
        case "ArrowUp":
          event.preventDefault();
          setSelectedId(stepSelection(order, selectedId, event.key === "ArrowDown" ? 1 : -1));
          return;
        case "Enter": {
          const host = selectedId === null ? undefined : findHost(selectedId);
          if (host) onConnect(host);
          return;
        }
        case "Backspace":
        case "Delete": {
          if (!event.metaKey && !event.ctrlKey) return;
          if (selectedId === null) return;
          event.preventDefault();
          const host = findHost(selectedId);
          const name = host ? host.label || host.address || host.id : selectedId;
          const id = selectedId;
          void askConfirm(`确定删除主机 “${name}” 吗？`).then((yes) => {
            if (!yes) return;
            onRemoveHost(id);
            setSelectedId(null);
          });
          return;
        }
      }
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [keyboardPaused, groups, selectedId, onConnect, onRemoveHost]);

  const toggleGroup = (key: string) =>
    setCollapsed((current) => {
      const next = new Set(current);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });

  const chooseView = (mode: string) => {
    setViewMode(mode);
    writeHostViewMode(mode);
  };
  const cycleSort = () => {
    const mode = nextSortMode(sortMode);
    setSortMode(mode);
    writeHostSortName(mode);
  };

  const removeChosenGroup = async () => {
    const name = deleteDialog?.chosen;
    if (!name) return;
    if (!(await askConfirm(fillPlaceholder(t.hostList.deleteGroupConfirm, "{name}", name)))) return;
    try {
      await onDeleteGroup(name);
      setDeleteDialog(null);
    } catch (error) {
      showMessage(String(error));
    }
  };

  const toolButton = "rounded-lg px-3 py-1.5 text-xs font-semibold uppercase tracking-wide";
  const iconButton = (active: boolean) =>
    clsx("flex items-center gap-1 rounded-lg p-2 text-xs", active ? "bg-mk-surface0 text-white" : "text-mk-subtext hover:text-white");

  return (
    <div className="flex h-full min-h-0 flex-col bg-mk-base text-mk-text">
      <div className="space-y-3 p-4">
        <div className="flex gap-3">
          <input
            ref={searchInput}
            type="text"
            value={search}
            placeholder={t.hostList.searchPlaceholder}
            onChange={(event) => setSearch(event.target.value)}
            className="min-w-0 flex-1 rounded-lg bg-mk-surface0 px-4 py-2 text-sm text-white outline-none placeholder:text-mk-surface2 focus:ring-2 focus:ring-mk-blue"
          />
          <button
            type="button"
            disabled={!selectedHost}
            className={clsx(
              "rounded-lg bg-mk-surface0 px-5 text-sm font-semibold uppercase tracking-wide",
              selectedHost ? "text-white hover:bg-mk-surface1" : "text-mk-surface2",
            )}
            {...press(() => selectedHost && onConnect(selectedHost))}
          >
            {t.hostList.connect}
          </button>
        </div>
        <div className="flex flex-wrap items-center gap-2">
          <button type="button" className={clsx(toolButton, "bg-mk-surface1 text-white hover:bg-mk-surface2")} {...press(onAddHost)}>
            {t.hostList.addHost}
          </button>
          <button type="button" className={clsx(toolButton, "bg-mk-surface0 text-mk-subtext hover:text-white")} {...press(onAddGroup)}>
            {t.hostList.addGroup}
          </button>
          <button
            type="button"
            disabled={removableGroups.length === 0}
            className={clsx(
              toolButton,
              "bg-mk-surface0",
              removableGroups.length === 0 ? "text-mk-surface2" : "text-mk-red hover:bg-mk-surface1",
            )}
            {...press(() => setDeleteDialog({ chosen: null }))}
          >
            {t.hostList.deleteGroup}
          </button>
          <div className="ml-auto flex items-center gap-1">
            <button type="button" title="Grid View" aria-label="Grid View" className={iconButton(viewMode === "grid")} {...press(() => chooseView("grid"))}>
              <LayoutGrid size={16} />
            </button>
            <button type="button" title="List View" aria-label="List View" className={iconButton(viewMode === "list")} {...press(() => chooseView("list"))}>
              <List size={16} />
            </button>
            <button
              type="button"
              title={t.hostList.sortByName}
              aria-label={t.hostList.sortByName}
              className={iconButton(sortMode !== "none")}
              {...press(cycleSort)}
            >
              <ArrowUpDown size={16} />
              <span>{sortMode === "desc" ? "Z-A" : "A-Z"}</span>
            </button>
          </div>
        </div>
      </div>

      {groups.length === 0 ? (
        <div className="flex min-h-0 flex-1 flex-col items-center justify-center gap-3 px-4 pb-4 text-center opacity-60">
          <Monitor size={64} />
          <div className="text-lg font-semibold">{t.hostList.noHosts}</div>
          <div className="text-sm text-mk-subtext">{t.hostList.addHostPrompt}</div>
        </div>
      ) : (
        <GroupedCards
          className="min-h-0 flex-1 overflow-y-auto px-4 pb-4"
          cardsClassName="ml-2"
          groups={groups}
          collapsed={collapsed}
          grid={viewMode === "grid"}
          headerHeight={20}
          cardHeight={66}
          gap={viewMode === "grid" ? 16 : 8}
          headerGap={12}
          groupGap={24}
          reveal={selectedId}
          renderHeader={(group, isCollapsed) => (
            <div
              role="button"
              tabIndex={0}
              aria-expanded={!isCollapsed}
              className="flex cursor-pointer select-none items-center gap-2 outline-none"
              {...press(() => toggleGroup(group.key))}
              onKeyDown={(event: KeyboardEvent) => {
                if (event.key === "Enter" || event.key === " ") {
                  event.preventDefault();
                  toggleGroup(group.key);
                }
              }}
            >
              {isCollapsed ? (
                <ChevronRight size={16} className="text-mk-subtext" />
              ) : (
                <ChevronDown size={16} className="text-mk-subtext" />
              )}
              <span className="text-xs font-bold uppercase tracking-wider text-mk-subtext">{group.key}</span>
              <span className="text-xs text-mk-surface2">({group.hosts.length})</span>
              <span className="h-px flex-1 bg-mk-surface0" />
            </div>
          )}
          renderCard={(host) => (
            <HostItem
              host={host}
              localOsId={localOsId}
              selected={host.id === selectedId}
              onSelect={onSelect}
              onConnect={onConnect}
              onContextMenu={onContextMenu}
              onEdit={onEditHost}
            />
          )}
        />
      )}

      {menu && <HostContextMenu x={menu.x} y={menu.y} onAction={onMenuAction} onDismiss={dismissMenu} />}
      {deleteDialog && (
        <DeleteGroupDialog
          groups={removableGroups}
          chosen={deleteDialog.chosen}
          onChoose={(name) => setDeleteDialog({ chosen: name })}
          onRemove={() => void removeChosenGroup()}
          onClose={() => setDeleteDialog(null)}
        />
      )}
    </div>
  );
}
