// The right sidebar of a terminal tab, drawn by the tab's active pane: a bar of pane
// buttons over the chosen pane (AI, session status, snippets, and resources for SSH
// panes). Its AI state lives as long as this instance.
import { useState, type ComponentType } from "react";
import clsx from "clsx";
import { Activity, Bot, ChartColumn, CodeXml } from "lucide-react";
import { usePress } from "../components/usePress";
import { useLanguage } from "../i18n/useLanguage";
import type { ResourceFeed } from "../terminal/resources";
import type { Skill } from "../skills/skills";
import type { Snippet } from "../snippets/snippets";
import { AiPane } from "./AiPane";
import { StatusPane, type StatusPaneProps } from "./StatusPane";
import { ResourcesPane } from "./ResourcesPane";
import { SnippetsPane } from "./SnippetsPane";
import { useAiAssistant, type SkillContextSource } from "./useAiAssistant";

export type SidebarPaneId = "ai" | "status" | "code" | "resources";

export interface RightSidebarProps extends StatusPaneProps, ResourceFeed {
  /** Names the tab: requests started here are stopped when the tab closes. */
  owner: string;
  activePane: SidebarPaneId;
  onPaneChange(pane: SidebarPaneId): void;
  showResources: boolean;
  snippets: readonly Snippet[];
  onInsertSnippet(snippet: Snippet): void;
  onRunSnippet(snippet: Snippet): void;
  skills: readonly Skill[];
  skillContext: SkillContextSource;
  onInsertToTerminal(text: string): void;
}

export function RightSidebar(props: RightSidebarProps) {
  const { t } = useLanguage();
  const press = usePress();
  const assistant = useAiAssistant(props.owner, t, props.skillContext);
  const [snippetSearch, setSnippetSearch] = useState("");

  const buttons: [SidebarPaneId, string, ComponentType<{ size?: number }>][] = [
    ["ai", "AI", Bot],
    ["status", t.terminal.sessionStatus, Activity],
    ["code", t.sidebar.snippets, CodeXml],
  ];
  if (props.showResources) buttons.push(["resources", t.terminal.resources, ChartColumn]);
  const shown: SidebarPaneId = props.activePane === "resources" && !props.showResources ? "status" : props.activePane;

  return (
    <div
      className="flex h-full w-72 min-w-72 flex-col border-l border-mk-surface0/80 bg-mk-mantle shadow-xl"
      data-right-sidebar={props.sessionId}
      data-sidebar-pane={shown}
    >
      <div className="flex items-center border-b border-mk-surface0 px-3 py-2">
        <div className="flex gap-1 rounded-lg bg-mk-crust p-1">
          {buttons.map(([id, title, Icon]) => (
            <button
              key={id}
              type="button"
              title={title}
              aria-label={title}
              aria-pressed={shown === id}
              data-sidebar-button={id}
              className={clsx(
                "rounded-md p-1.5",
                shown === id ? "bg-mk-green text-mk-base" : "text-mk-subtext hover:bg-mk-surface0 hover:text-white",
              )}
              {...press(() => props.onPaneChange(id))}
            >
              <Icon size={18} />
            </button>
          ))}
        </div>
      </div>
      <div className="min-h-0 flex-1 bg-mk-base">
        {shown === "ai" && (
          <AiPane
            assistant={assistant}
            skills={props.skills}
            isConnected={props.isConnected}
            onInsertToTerminal={props.onInsertToTerminal}
          />
        )}
        {shown === "status" && <StatusPane {...props} />}
        {shown === "code" && (
          <SnippetsPane
            snippets={props.snippets}
            search={snippetSearch}
            onSearchChange={setSnippetSearch}
            onInsert={props.onInsertSnippet}
            onRun={props.onRunSnippet}
          />
        )}
        {shown === "resources" && (
          <ResourcesPane
            host={props.host}
            resources={props.resources}
            resourcesError={props.resourcesError}
            netSpeed={props.netSpeed}
            history={props.resourceHistory}
          />
        )}
      </div>
    </div>
  );
}
