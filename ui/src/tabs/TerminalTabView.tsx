// The contents of one terminal tab: its pane tree with draggable dividers, and the
// container into which the active pane draws the right sidebar. Hidden tabs stay
// mounted (display none), so their sessions and output go on.

import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import clsx from "clsx";
import type { Host } from "../hosts/host";
import { displayRatio, draggedRatio, leafIds, splitTracks, type PaneLayout, type SplitNode, type SplitSide } from "./layout";
import { effectiveActivePane, tabLayout, type Tab } from "./tab";
import type { TerminalTabs } from "./useTerminalTabs";
import { TerminalPane } from "../terminal/TerminalPane";
import type { Skill } from "../skills/skills";
import type { Snippet } from "../snippets/snippets";
import { stopAiStreamsOf } from "../sidebar/aiStream";

export const RIGHT_SIDEBAR_PREFIX = "mirelkovan-right-sidebar-";

export interface TerminalTabViewProps {
  tab: Tab;
  /** The tab is the one shown (App's active tab). */
  isActiveTab: boolean;
  showRightSidebar: boolean;
  /** The tab operations of `useTerminalTabs`. */
  tabs: Omit<TerminalTabs, "tabs" | "openHostTab">;
  scrollbackLines: number;
  fontSize: number;
  onFontSizeChange(size: number): void;
  onUpdateHost(host: Host): void;
  onHostsRefresh(): void;
  snippets?: readonly Snippet[];
  skills?: readonly Skill[];
}

export function TerminalTabView(props: TerminalTabViewProps) {
  const { tab, isActiveTab, showRightSidebar } = props;
  const layout = tabLayout(tab);
  // A closed tab leaves no AI request of its sidebar running.
  useEffect(() => () => stopAiStreamsOf(RIGHT_SIDEBAR_PREFIX + tab.id), [tab.id]);
  return (
    <div className="relative h-full w-full" style={{ display: isActiveTab ? undefined : "none" }} data-tab-view={tab.id}>
      <div
        className="h-full bg-mk-surface0 transition-[margin] duration-200 ease-out"
        style={{ marginRight: showRightSidebar ? "18rem" : 0 }}
      >
        <PaneNode node={layout} path={[]} view={props} paneCount={leafIds(layout).length} />
      </div>
      <div
        id={RIGHT_SIDEBAR_PREFIX + tab.id}
        className="absolute bottom-0 right-0 top-0 z-20 w-72 border-l border-mk-surface0"
        style={{ display: showRightSidebar ? undefined : "none" }}
      />
    </div>
  );
}

interface PaneNodeProps {
  node: PaneLayout;
  path: SplitSide[];
  view: TerminalTabViewProps;
  paneCount: number;
}

function PaneNode({ node, path, view, paneCount }: PaneNodeProps) {
  if (node.type === "empty") return null;
  if (node.type === "leaf") return <PaneLeaf paneId={node.id} view={view} paneCount={paneCount} />;
  return <SplitView node={node} path={path} view={view} paneCount={paneCount} />;
}

function PaneLeaf({ paneId, view, paneCount }: { paneId: string; view: TerminalTabViewProps; paneCount: number }) {
  const { tab, tabs } = view;
  const isEffectiveActive = effectiveActivePane(tab) === paneId;
  const cwd = tab.paneCwd?.[paneId];
  return (
    <div
      className="flex h-full min-h-0 w-full min-w-0 flex-col bg-mk-base"
      onMouseDownCapture={() => {
        if (paneCount > 1) tabs.setActivePane(tab.id, paneId);
      }}
    >
      <TerminalPane
        host={tab.host}
        sessionId={paneId}
        initialCwd={cwd}
        currentCwd={cwd ?? ""}
        onCwdChange={(directory) => tabs.setPaneCwd(tab.id, paneId, directory)}
        isActive={view.isActiveTab && isEffectiveActive}
        showRightSidebar={view.showRightSidebar && isEffectiveActive}
        rightSidebarPortalId={RIGHT_SIDEBAR_PREFIX + tab.id}
        isBroadcastInput={tab.broadcastInput && paneCount > 1}
        onToggleBroadcastInput={() => tabs.toggleBroadcast(tab.id)}
        onBroadcastData={(data) => tabs.broadcastData(tab.id, data)}
        scrollbackLines={view.scrollbackLines}
        fontSize={view.fontSize}
        onFontSizeChange={view.onFontSizeChange}
        onUpdateHost={view.onUpdateHost}
        onHostsRefresh={view.onHostsRefresh}
        onClose={() => (paneCount > 1 ? tabs.closePane(tab.id, paneId) : tabs.closeTab(tab.id))}
        onSplitVertical={() => tabs.splitPane(tab.id, "vertical")}
        onSplitHorizontal={() => tabs.splitPane(tab.id, "horizontal")}
        snippets={view.snippets}
        skills={view.skills}
      />
    </div>
  );
}

function SplitView({ node, path, view, paneCount }: { node: SplitNode } & Omit<PaneNodeProps, "node">) {
  const grid = useRef<HTMLDivElement>(null);
  const [pressed, setPressed] = useState(false);
  const vertical = node.direction === "vertical";
  const tracks = splitTracks(node.ratio);

  const onPointerDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    event.preventDefault();
    event.stopPropagation();
    const rect = grid.current?.getBoundingClientRect();
    const size = rect ? (vertical ? rect.width : rect.height) : 0;
    if (size <= 0) return;
    const start = vertical ? event.clientX : event.clientY;
    const startRatio = displayRatio(node.ratio);
    const body = document.body;
    const userSelect = body.style.userSelect;
    body.style.userSelect = "none";
    setPressed(true);
    const onMove = (move: PointerEvent) => {
      const position = vertical ? move.clientX : move.clientY;
      view.tabs.setSplitRatio(view.tab.id, path, draggedRatio(startRatio, position - start, size));
    };
    const onUp = () => {
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onUp);
      body.style.userSelect = userSelect;
      setPressed(false);
    };
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onUp);
  };

  return (
    <div
      ref={grid}
      className="grid h-full min-h-0 w-full min-w-0 bg-mk-surface0"
      style={vertical ? { gridTemplateColumns: tracks } : { gridTemplateRows: tracks }}
      data-split={node.direction}
    >
      <div className="flex min-h-0 min-w-0">
        <PaneNode node={node.first} path={[...path, "first"]} view={view} paneCount={paneCount} />
      </div>
      <div
        role="separator"
        aria-orientation={vertical ? "vertical" : "horizontal"}
        className={clsx(
          "touch-none",
          vertical ? "cursor-col-resize" : "cursor-row-resize",
          pressed ? "bg-mk-surface2" : "bg-mk-surface0 hover:bg-mk-surface1",
        )}
        onPointerDown={onPointerDown}
      />
      <div className="flex min-h-0 min-w-0">
        <PaneNode node={node.second} path={[...path, "second"]} view={view} paneCount={paneCount} />
      </div>
    </div>
  );
}
