// What a pane hands to the tab's right sidebar: its connection state, the resource
// poll, and writes that go to this pane's session only. The sidebar is drawn into the
// tab's container ("mirelkovan-right-sidebar-" + tab id) while it is shown and that
// container is in the page.
import { useLayoutEffect, useState } from "react";
import { createPortal } from "react-dom";
import { askConfirm } from "../lib/bridge";
import { skillOs } from "../lib/format";
import { useLanguage } from "../i18n/useLanguage";
import { isLocalHost } from "../hosts/host";
import { guessEditorOs } from "../hosts/platformGuess";
import type { Skill } from "../skills/skills";
import { snippetRunText, type Snippet } from "../snippets/snippets";
import { RightSidebar, type SidebarPaneId } from "../sidebar/RightSidebar";
import type { ResourceFeed } from "./resources";
import type { StatusPaneProps } from "../sidebar/StatusPane";
import { planInsert } from "./terminalInsert";

export type { SidebarPaneId };

export interface PaneSidebarProps extends StatusPaneProps, ResourceFeed {
  show: boolean;
  portalId?: string;
  activePane: SidebarPaneId;
  onPaneChange(pane: SidebarPaneId): void;
  snippets: readonly Snippet[];
  skills: readonly Skill[];
  currentCwd: string;
  getSelection(): string;
  /** Whether the shell has asked for bracketed paste (the terminal's mode). */
  bracketedPaste(): boolean;
  /** Writes to this pane's session while connected and focuses the terminal. */
  writeToPane(text: string): void;
}

export function PaneSidebar(props: PaneSidebarProps) {
  const { t } = useLanguage();
  const { show, portalId, host, writeToPane } = props;
  const [container, setContainer] = useState<HTMLElement | null>(null);
  useLayoutEffect(() => {
    setContainer(show && portalId ? document.getElementById(portalId) : null);
  }, [show, portalId]);
  if (!container || !portalId) return null;

  const local = isLocalHost(host);
  const shownHost = local && !host.icon ? { ...host, icon: guessEditorOs() } : host;

  const insertAnswer = async (text: string) => {
    const plan = planInsert(text, props.bracketedPaste());
    if (plan.kind === "nothing") return;
    if (plan.kind === "confirm" && !(await askConfirm(t.skill.insertConfirm))) return;
    writeToPane(plan.data);
  };

  return createPortal(
    <RightSidebar
      owner={portalId}
      activePane={props.activePane}
      onPaneChange={props.onPaneChange}
      showResources={!local}
      host={shownHost}
      sessionId={props.sessionId}
      isConnected={props.isConnected}
      isConnecting={props.isConnecting}
      connectedAt={props.connectedAt}
      lastDisconnectedAt={props.lastDisconnectedAt}
      lastDisconnectReason={props.lastDisconnectReason}
      resources={props.resources}
      resourcesError={props.resourcesError}
      netSpeed={props.netSpeed}
      resourceHistory={props.resourceHistory}
      snippets={props.snippets}
      onInsertSnippet={(snippet) => writeToPane(snippet.code)}
      onRunSnippet={(snippet) => writeToPane(snippetRunText(snippet.code))}
      skills={props.skills}
      skillContext={{
        cwd: props.currentCwd,
        host: host.label || "",
        os: skillOs(host.icon),
        getSelection: props.getSelection,
      }}
      onInsertToTerminal={(text) => void insertAnswer(text)}
    />,
    container,
  );
}
