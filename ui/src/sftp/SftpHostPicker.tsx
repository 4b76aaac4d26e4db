// The SSH hosts the SFTP page can open: searchable, grouped, sorted, as a grid or a list.
import { useMemo, useState } from "react";
import { ArrowDownAZ, ChevronDown, ChevronRight, Folder, LayoutGrid, List, Search } from "lucide-react";
import clsx from "clsx";
import { useLanguage } from "../i18n/useLanguage";
import { usePress } from "../components/usePress";
import { HostAvatar } from "../hosts/HostAvatar";
import type { Host } from "../hosts/host";
import { nextSortMode } from "../hosts/hostListModel";
import { readSftpSortName, readSftpViewMode, writeSftpSortName, writeSftpViewMode } from "../lib/storage";
import { pickerGroups, pickerOrder } from "./sftpModel";
import { GroupedCards } from "../components/GroupedCards";

const toolButton = (active: boolean) =>
  clsx(
    "flex h-8 items-center gap-1 rounded-md px-2 text-xs",
    active ? "bg-mk-surface1 text-white" : "text-mk-subtext hover:bg-mk-surface0 hover:text-white",
  );

export function SftpHostPicker({ hosts, onPick }: { hosts: Host[]; onPick(host: Host): void }) {
  const { t } = useLanguage();
  const press = usePress();
  const [search, setSearch] = useState("");
  const [collapsed, setCollapsed] = useState<Set<string>>(new Set());
  const [clicked, setClicked] = useState<string | null>(null);
  const [viewMode, setViewMode] = useState(readSftpViewMode);
  const [sort, setSort] = useState(readSftpSortName);

  const ordered = useMemo(() => pickerOrder(hosts, sort), [hosts, sort]);
  const groups = useMemo(
    () => pickerGroups(hosts, search, sort, t.hostList.ungrouped, ordered),
    [hosts, search, sort, t.hostList.ungrouped, ordered],
  );

  if (ordered.length === 0) {
    return (
      <div className="flex h-full flex-col items-center justify-center gap-2 text-mk-overlay" data-sftp-no-hosts>
        <Folder size={48} />
        <div className="text-sm text-mk-subtext">{t.sidebar.sftpNoHosts}</div>
        <div className="text-xs">{t.sidebar.sftpNoHostsPrompt}</div>
      </div>
    );
  }

  const chooseView = (mode: string) => {
    setViewMode(mode);
    writeSftpViewMode(mode);
  };
  const cycleSort = () => {
    const next = nextSortMode(sort);
    setSort(next);
    writeSftpSortName(next);
  };
  const toggleGroup = (key: string) =>
    setCollapsed((old) => {
      const next = new Set(old);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });

  return (
    <div className="flex h-full flex-col bg-mk-base" data-sftp-picker data-view-mode={viewMode}>
      <div className="flex items-center gap-2 border-b border-mk-surface0 px-4 py-3">
        <div className="relative flex-1">
          <Search size={14} className="absolute left-2 top-1/2 -translate-y-1/2 text-mk-overlay" />
          <input
            value={search}
            onChange={(e) => setSearch(e.target.value)}
            placeholder={t.hostList.searchPlaceholder}
            className="h-8 w-full rounded-md border border-mk-surface0 bg-mk-mantle pl-7 pr-2 text-sm text-mk-text outline-none focus:border-mk-blue"
            data-sftp-search
          />
        </div>
        <button
          type="button"
          title={t.hostList.sortByName}
          className={toolButton(sort !== "none")}
          data-sftp-sort={sort}
          {...press(cycleSort)}
        >
          <ArrowDownAZ size={14} />
          {sort === "desc" ? "Z-A" : "A-Z"}
        </button>
        <button type="button" title="Grid View" aria-label="Grid View" className={toolButton(viewMode === "grid")} {...press(() => chooseView("grid"))}>
          <LayoutGrid size={14} />
        </button>
        <button type="button" title="List View" aria-label="List View" className={toolButton(viewMode === "list")} {...press(() => chooseView("list"))}>
          <List size={14} />
        </button>
      </div>
      <GroupedCards
        className="min-h-0 flex-1 overflow-y-auto px-4 py-3"
        groups={groups}
        collapsed={collapsed}
        grid={viewMode === "grid"}
        headerHeight={16}
        cardHeight={58}
        gap={12}
        headerGap={8}
        groupGap={16}
        renderHeader={(group, isCollapsed) => (
          <button
            type="button"
            className="flex w-full items-center gap-2 text-xs font-semibold text-mk-subtext"
            onClick={() => toggleGroup(group.key)}
            data-sftp-group={group.key}
          >
            {isCollapsed ? <ChevronRight size={14} /> : <ChevronDown size={14} />}
            <span>{group.key.toUpperCase()}</span>
            <span>({group.hosts.length})</span>
            <span className="h-px flex-1 bg-mk-surface0" />
          </button>
        )}
        renderCard={(host) => (
          <button
            type="button"
            data-sftp-host={host.id}
            onClick={() => {
              setClicked(host.id);
              onPick(host);
            }}
            className={clsx(
              "flex w-full items-center gap-3 rounded-lg border px-3 py-2 text-left",
              clicked === host.id
                ? "border-mk-green bg-mk-surface0 text-white"
                : "border-mk-surface0 bg-mk-mantle text-mk-text hover:border-mk-surface1",
            )}
          >
            <HostAvatar host={host} localOsId={null} />
            <div className="min-w-0 flex-1">
              <div className="truncate text-sm font-medium">{host.label || host.address || host.id}</div>
              <div className="truncate text-xs text-mk-subtext">
                {host.username}@{host.address}:{host.port}
              </div>
            </div>
            <Folder size={16} className="text-mk-overlay" />
          </button>
        )}
      />
    </div>
  );
}
