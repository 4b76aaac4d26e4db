// The AI pane in skill mode: the searchable list of skills with their Run buttons,
// or, while a skill has run, its result; and the input dialog of skills that ask.
import { Play, Sparkles } from "lucide-react";
import { SearchField } from "../components/SearchField";
import { useLanguage } from "../i18n/useLanguage";
import { isBuiltinId, searchSkills, type Skill } from "../skills/skills";
import { useHiddenSkills } from "../skills/useHiddenSkills";
import { SkillInputDialog } from "./SkillInputDialog";
import { SkillResultView } from "./SkillResultView";
import type { AiAssistant } from "./useAiAssistant";

export interface SkillPaneProps {
  assistant: AiAssistant;
  skills: readonly Skill[];
  isConnected: boolean;
  onInsertToTerminal(text: string): void;
}

export function SkillPane({ assistant, skills, isConnected, onInsertToTerminal }: SkillPaneProps) {
  const { t } = useLanguage();
  const { hiddenSkillIds } = useHiddenSkills();
  const run = assistant.skills;

  if (run.running) {
    return <SkillResultView assistant={assistant} isConnected={isConnected} onInsertToTerminal={onInsertToTerminal} />;
  }

  const shown = searchSkills(skills, run.search, ["name", "description"]).filter((skill) => !hiddenSkillIds.has(skill.id));
  const runDisabled = assistant.streaming || !assistant.configured;
  return (
    <div className="flex h-full flex-col" data-skill-pane>
      <div className="p-3 pb-2">
        <SearchField value={run.search} placeholder={t.skill.searchPlaceholder} onChange={run.setSearch} data-skill-search />
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto px-3 pb-3">
        {shown.length === 0 ? (
          <div className="flex flex-col items-center gap-2 py-10 text-xs text-mk-subtext">
            <Sparkles size={24} className="text-mk-overlay" />
            {t.skill.empty}
          </div>
        ) : (
          <div className="grid grid-cols-2 gap-2">
            {shown.map((skill) => (
              <div
                key={skill.id}
                data-skill-card={skill.id}
                className="flex min-w-0 flex-col rounded-lg border border-mk-surface0/50 bg-mk-mantle p-2 hover:border-mk-surface1/50"
              >
                <div className="truncate text-xs font-semibold text-white" title={skill.name}>
                  {skill.name}
                </div>
                {isBuiltinId(skill.id) && (
                  <span className="mt-1 self-start rounded bg-mk-blue/15 px-1 text-[9px] text-mk-blue">{t.skill.builtin}</span>
                )}
                {skill.description && (
                  <div className="mt-1 line-clamp-2 break-words text-[10px] text-mk-subtext">{skill.description}</div>
                )}
                <button
                  type="button"
                  disabled={runDisabled}
                  data-skill-run={skill.id}
                  className="mt-2 flex items-center justify-center gap-1 rounded-md bg-mk-green/90 py-1 text-[11px] font-medium text-mk-base hover:bg-mk-green disabled:opacity-40"
                  onClick={() => run.pressRun(skill)}
                >
                  <Play size={11} />
                  {t.skill.run}
                </button>
                {skill.tags.length > 0 && (
                  <div className="mt-2 flex flex-wrap gap-1 border-t border-mk-surface0 pt-1.5">
                    {skill.tags.slice(0, 3).map((tag, index) => (
                      <span key={index} className="max-w-full truncate rounded bg-mk-surface0 px-1 text-[9px] text-mk-subtext">
                        {tag}
                      </span>
                    ))}
                  </div>
                )}
              </div>
            ))}
          </div>
        )}
      </div>
      {run.dialog.skill && (
        <SkillInputDialog
          skill={run.dialog.skill}
          dialog={run.dialog}
          streaming={assistant.streaming}
          selectionPresent={() => assistant.selection().trim() !== ""}
          onRun={(skill, text, include) => run.runSkill(skill, text, include)}
        />
      )}
    </div>
  );
}
