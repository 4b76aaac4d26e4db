// The bar of open tabs with the add button and the two sidebar switches.

import { useEffect, useRef, type KeyboardEvent } from "react";
import clsx from "clsx";
import { PanelLeft, PanelRight, Plus, Terminal, X } from "lucide-react";
import { usePress } from "../components/usePress";

export interface TabBarTab {
  id: string;
  title: string;
  type: string;
}

export interface TabBarProps {
  activeTab: string;
  tabs: readonly TabBarTab[];
  onTabClick(tabId: string): void;
  onCloseTab(tabId: string): void;
  showLeftSidebar: boolean;
  onToggleLeftSidebar(): void;
  showRightSidebar: boolean;
  onToggleRightSidebar(): void;
  isTerminalActive: boolean;
  onAddTab(): void;
}

export function TabBar(props: TabBarProps) {
  const {
    activeTab,
    tabs,
    onTabClick,
    onCloseTab,
    showLeftSidebar,
    onToggleLeftSidebar,
    showRightSidebar,
    onToggleRightSidebar,
    isTerminalActive,
    onAddTab,
  } = props;

  // One flag for every control of the bar: a mouse-down acts at once, and the click
  // that follows it (on whichever control) only clears the flag.
  const press = usePress();
  const ownPress = (action: () => void) => press(action, { primaryOnly: true, stopPropagation: true });

  // The active tab scrolls into view; a vertical wheel scrolls the strip sideways.
  const strip = useRef<HTMLDivElement>(null);
  useEffect(() => {
    strip.current
      ?.querySelector<HTMLElement>(`[data-tab-id="${CSS.escape(activeTab)}"]`)
      ?.scrollIntoView({ block: "nearest", inline: "nearest" });
  }, [activeTab, tabs.length]);
  useEffect(() => {
    const element = strip.current;
    if (!element) return;
    const onWheel = (event: WheelEvent) => {
      if (event.deltaY === 0 || Math.abs(event.deltaX) > Math.abs(event.deltaY)) return;
      if (element.scrollWidth <= element.clientWidth) return;
      event.preventDefault();
      element.scrollLeft += event.deltaY;
    };
    element.addEventListener("wheel", onWheel, { passive: false });
    return () => element.removeEventListener("wheel", onWheel);
  }, []);

  const onTabKey = (tabId: string) => (event: KeyboardEvent) => {
    if (event.target !== event.currentTarget) return;
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      onTabClick(tabId);
    }
  };

  return (
    <div
      data-no-select
      className="flex h-10 shrink-0 items-center gap-1 overflow-hidden border-b border-mk-crust bg-mk-crust px-2"
    >
      {/* Tabs shrink to their minimum width; past that the strip scrolls sideways (wheel,
          touchpad, or to the active tab), while the buttons beside it stay in view. */}
      <div
        ref={strip}
        className="flex min-w-0 items-center gap-1 overflow-x-auto [scrollbar-width:none] [&::-webkit-scrollbar]:hidden"
        data-tab-strip
      >
        {tabs.map((tab) => {
          const active = tab.id === activeTab;
          return (
            <div
              key={tab.id}
              role="button"
              tabIndex={0}
              data-tab-id={tab.id}
              aria-pressed={active}
              className={clsx(
                "group flex h-8 min-w-[120px] max-w-[200px] cursor-pointer items-center gap-2 rounded-md px-2 text-xs font-medium outline-none",
                active ? "bg-mk-surface0 text-white" : "bg-mk-mantle text-mk-subtext hover:bg-mk-surface0",
              )}
              onKeyDown={onTabKey(tab.id)}
              {...ownPress(() => onTabClick(tab.id))}
            >
              <button
                type="button"
                aria-label="Close tab"
                tabIndex={-1}
                className="invisible flex h-4 w-4 shrink-0 items-center justify-center rounded hover:bg-white/10 group-hover:visible"
                {...ownPress(() => onCloseTab(tab.id))}
              >
                <X size={12} />
              </button>
              <span className="min-w-0 flex-1 truncate">{tab.title}</span>
              <span className="flex h-4 w-4 shrink-0 items-center justify-center rounded bg-white/10">
                <Terminal size={12} />
              </span>
            </div>
          );
        })}
      </div>
      <button
        type="button"
        aria-label="New tab"
        className="flex h-7 w-7 shrink-0 items-center justify-center rounded-md text-mk-subtext hover:bg-mk-surface0 hover:text-white"
        {...ownPress(onAddTab)}
      >
        <Plus size={14} />
      </button>
      <div className="flex-1" />
      <div className="flex shrink-0 items-center gap-1 border-l border-mk-surface0 pl-2">
        <button
          type="button"
          title="Toggle Left Sidebar"
          aria-label="Toggle Left Sidebar"
          aria-pressed={showLeftSidebar}
          className={clsx(
            "flex h-7 w-7 items-center justify-center rounded-md",
            showLeftSidebar ? "bg-mk-surface0 text-white" : "text-mk-subtext hover:bg-mk-surface0 hover:text-white",
          )}
          {...ownPress(onToggleLeftSidebar)}
        >
          <PanelLeft size={16} />
        </button>
        <button
          type="button"
          title="Toggle Right Sidebar"
          aria-label="Toggle Right Sidebar"
          aria-pressed={showRightSidebar}
          disabled={!isTerminalActive}
          className={clsx(
            "flex h-7 w-7 items-center justify-center rounded-md",
            !isTerminalActive && "cursor-not-allowed opacity-30",
            showRightSidebar ? "bg-mk-surface0 text-white" : "text-mk-subtext",
            isTerminalActive && !showRightSidebar && "hover:bg-mk-surface0 hover:text-white",
          )}
          {...ownPress(() => {
            if (isTerminalActive) onToggleRightSidebar();
          })}
        >
          <PanelRight size={16} />
        </button>
      </div>
    </div>
  );
}
