// The left navigation column: five views at the top, Settings alone at the bottom.
import type { ComponentType } from "react";
import clsx from "clsx";
import { ArrowLeftRight, Code, FolderOpen, LayoutGrid, Settings, Sparkles } from "lucide-react";
import { usePress } from "../components/usePress";
import { useLanguage } from "../i18n/useLanguage";
import type { Dictionary } from "../i18n/dictionaries";

export type SidebarItem = "hosts" | "port-forwarding" | "snippets" | "skills" | "sftp" | "settings";

const TOP_ITEMS: [SidebarItem, keyof Dictionary["sidebar"], ComponentType<{ size?: number }>][] = [
  ["hosts", "hosts", LayoutGrid],
  ["port-forwarding", "portForwarding", ArrowLeftRight],
  ["snippets", "snippets", Code],
  ["skills", "skills", Sparkles],
  ["sftp", "sftp", FolderOpen],
];

export function LeftSidebar({ activeTab, onTabChange }: { activeTab: SidebarItem; onTabChange(item: SidebarItem): void }) {
  const { t } = useLanguage();
  const press = usePress();

  const item = (id: SidebarItem, label: string, Icon: ComponentType<{ size?: number }>) => (
    <button
      key={id}
      type="button"
      data-sidebar-item={id}
      aria-current={activeTab === id ? "page" : undefined}
      className={clsx(
        "flex w-full items-center gap-3 rounded-lg px-3 py-2 text-left text-sm font-medium",
        activeTab === id ? "bg-mk-surface0 text-white" : "text-mk-subtext hover:bg-mk-surface0 hover:text-white",
      )}
      {...press(() => onTabChange(id), { primaryOnly: true })}
    >
      <Icon size={18} />
      <span className="truncate">{label}</span>
    </button>
  );

  return (
    <nav className="flex h-full flex-col py-4">
      <div className="min-h-0 flex-1 space-y-1 overflow-y-auto px-3">
        {TOP_ITEMS.map(([id, key, Icon]) => item(id, t.sidebar[key], Icon))}
      </div>
      <div className="mt-2 border-t border-mk-surface0 px-3 pt-2">{item("settings", t.sidebar.settings, Settings)}</div>
    </nav>
  );
}
