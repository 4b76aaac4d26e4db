// The AI pane: the skill/chat switch, Clear (chat), the "configured" badge, the error
// banner, and the mode's content.
import clsx from "clsx";
import { Bot, Sparkles } from "lucide-react";
import { useLanguage } from "../i18n/useLanguage";
import type { Skill } from "../skills/skills";
import { AiChatPane } from "./AiChatPane";
import { ErrorBox } from "./Card";
import { SkillPane } from "./SkillPane";
import type { AiAssistant } from "./useAiAssistant";

export interface AiPaneProps {
  assistant: AiAssistant;
  skills: readonly Skill[];
  isConnected: boolean;
  onInsertToTerminal(text: string): void;
}

export function AiPane({ assistant, skills, isConnected, onInsertToTerminal }: AiPaneProps) {
  const { t } = useLanguage();
  const { mode, setMode, configured, banner } = assistant;
  return (
    <div className="flex h-full flex-col" data-ai-mode={mode}>
      <div className="flex items-center justify-between gap-2 border-b border-mk-surface0 px-3 py-2">
        <div className="flex gap-1">
          {(
            [
              ["skill", t.skill.tab, Sparkles, "bg-mk-green text-mk-base"],
              ["chat", t.skill.chat, Bot, "bg-mk-surface0 text-white"],
            ] as const
          ).map(([id, label, Icon, chosen]) => (
            <button
              key={id}
              type="button"
              data-ai-mode-button={id}
              className={clsx(
                "flex items-center gap-1 rounded-md px-2 py-1 text-xs font-medium",
                mode === id ? chosen : "text-mk-subtext hover:text-white",
              )}
              onClick={() => setMode(id)}
            >
              <Icon size={14} />
              {label}
            </button>
          ))}
        </div>
        <div className="flex items-center gap-2">
          {mode === "chat" && (
            <button
              type="button"
              data-ai-clear
              className="rounded-md px-2 py-1 text-xs text-mk-subtext hover:bg-mk-surface0 hover:text-white"
              onClick={assistant.chat.clear}
            >
              {t.ai.clearHistory}
            </button>
          )}
          <span
            data-ai-configured={configured ? "on" : "off"}
            className={clsx(
              "flex items-center gap-1 rounded-full px-2 py-0.5 text-[10px] font-semibold",
              configured ? "bg-mk-green/20 text-mk-green" : "bg-mk-surface0 text-mk-subtext",
            )}
          >
            <span className={clsx("h-1.5 w-1.5 rounded-full", configured ? "bg-mk-green" : "bg-mk-overlay")} />
            {configured ? "ON" : "OFF"}
          </span>
        </div>
      </div>
      {banner !== null && <ErrorBox text={banner} className="mx-3 mt-2" data-ai-banner />}
      <div className="min-h-0 flex-1">
        {mode === "chat" ? (
          <AiChatPane assistant={assistant} />
        ) : (
          <SkillPane
            assistant={assistant}
            skills={skills}
            isConnected={isConnected}
            onInsertToTerminal={onInsertToTerminal}
          />
        )}
      </div>
    </div>
  );
}
