// A skill's answer: raw text while it streams, then the mini-markdown rendering, with
// Copy and, for insert skills, Insert into this pane's terminal.
import { ArrowLeft, Copy, Square, Terminal } from "lucide-react";
import { useLanguage } from "../i18n/useLanguage";
import { renderMiniMarkdown } from "./miniMarkdown";
import type { AiAssistant } from "./useAiAssistant";

export interface SkillResultViewProps {
  assistant: AiAssistant;
  isConnected: boolean;
  onInsertToTerminal(text: string): void;
}

export function SkillResultView({ assistant, isConnected, onInsertToTerminal }: SkillResultViewProps) {
  const { t } = useLanguage();
  const { streaming } = assistant;
  const { running, result, stop, back } = assistant.skills;
  if (!running) return null;
  const blank = result.trim() === "";
  return (
    <div className="flex h-full flex-col p-3" data-skill-result={running.id} data-streaming={streaming ? "true" : "false"}>
      <div className="flex items-center gap-2">
        <span className="min-w-0 flex-1 truncate text-sm font-semibold text-white">{running.name}</span>
        {streaming && (
          <button
            type="button"
            data-skill-stop
            className="flex items-center gap-1 rounded-md px-2 py-1 text-xs text-mk-red hover:bg-mk-surface0"
            onClick={stop}
          >
            <Square size={12} />
            {t.ai.stop}
          </button>
        )}
        <button
          type="button"
          data-skill-back
          className="flex items-center gap-1 rounded-md px-2 py-1 text-xs text-mk-subtext hover:bg-mk-surface0 hover:text-white"
          onClick={back}
        >
          <ArrowLeft size={12} />
          {t.skill.back}
        </button>
      </div>
      <div
        className="mt-2 min-h-0 flex-1 overflow-y-auto rounded-lg bg-mk-crust p-3 text-[13px] text-mk-text"
        data-skill-result-text
      >
        {streaming ? (
          <div className="whitespace-pre-wrap break-words">{result || "..."}</div>
        ) : (
          renderMiniMarkdown(result)
        )}
      </div>
      <div className="mt-2 flex gap-2">
        {running.resultAction === "insert" && (
          <button
            type="button"
            disabled={blank || !isConnected}
            data-skill-insert
            className="flex flex-1 items-center justify-center gap-1 rounded-md bg-mk-green py-1.5 text-xs font-medium text-mk-base disabled:opacity-40"
            onClick={() => onInsertToTerminal(result.trim())}
          >
            <Terminal size={12} />
            {t.skill.insert}
          </button>
        )}
        <button
          type="button"
          disabled={blank}
          data-skill-copy
          className="flex flex-1 items-center justify-center gap-1 rounded-md bg-mk-surface0 py-1.5 text-xs font-medium text-white hover:bg-mk-surface1 disabled:opacity-40"
          onClick={() => void navigator.clipboard?.writeText(result).catch(() => undefined)}
        >
          <Copy size={12} />
          {t.skill.copy}
        </button>
      </div>
    </div>
  );
}
