// Asks for the request of a skill whose template takes one; input skills may leave the
// terminal's selection out. A click beside the panel or Escape closes it; while it is
// shown it holds the keyboard, starting in the text area.
import { createPortal } from "react-dom";
import { LoaderCircle, Play, Sparkles } from "lucide-react";
import { useLanguage } from "../i18n/useLanguage";
import { CancelButton } from "../components/dialogs/Modal";
import { useModalFocus } from "../components/dialogs/useModalFocus";
import { isInputSkill, type Skill } from "../skills/skills";
import type { AiAssistant } from "./useAiAssistant";

export interface SkillInputDialogProps {
  skill: Skill;
  dialog: AiAssistant["skills"]["dialog"];
  streaming: boolean;
  selectionPresent(): boolean;
  onRun(skill: Skill, userInput: string, includeSelection: boolean | undefined): void;
}

export function SkillInputDialog({ skill, dialog, streaming, selectionPresent, onRun }: SkillInputDialogProps) {
  const { t } = useLanguage();
  const inputSkill = isInputSkill(skill);
  const focus = useModalFocus(undefined, true, dialog.close);
  return createPortal(
    <div
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/50 backdrop-blur-[4px]"
      data-skill-dialog-overlay
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) dialog.close();
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label={skill.name}
        data-skill-dialog={skill.id}
        className="w-[min(600px,94vw)] rounded-xl border border-mk-surface0 bg-mk-base p-5 shadow-2xl outline-none"
        {...focus}
      >
        <div className="flex items-center gap-2">
          <Sparkles size={18} className="text-mk-green" />
          <h2 className="min-w-0 truncate text-base font-semibold text-white">{skill.name}</h2>
        </div>
        {skill.description && <p className="mt-1 break-words text-xs text-mk-subtext">{skill.description}</p>}
        <textarea
          data-autofocus
          value={dialog.text}
          placeholder={t.skill.userInputPlaceholder}
          data-skill-input
          className="mt-4 min-h-[180px] w-full rounded-lg border border-mk-surface0 bg-mk-mantle p-3 text-sm text-white placeholder:text-mk-overlay focus:border-mk-blue focus:outline-none"
          onChange={(event) => dialog.setText(event.target.value)}
        />
        {inputSkill && selectionPresent() && (
          <label className="mt-3 flex items-center gap-2 text-xs text-mk-subtext">
            <input
              type="checkbox"
              data-skill-include-selection
              checked={dialog.includeSelection}
              onChange={(event) => dialog.setIncludeSelection(event.target.checked)}
            />
            {t.skill.includeSelection}
          </label>
        )}
        <div className="mt-4 flex justify-end gap-2">
          <CancelButton label={t.portForwarding.cancel} onClick={dialog.close} />
          <button
            type="button"
            disabled={streaming}
            data-skill-dialog-run
            className="flex items-center gap-1.5 rounded-lg bg-mk-green px-4 py-2 text-sm font-medium text-mk-base disabled:opacity-50"
            onClick={() => onRun(skill, dialog.text, inputSkill ? dialog.includeSelection : undefined)}
          >
            {streaming ? <LoaderCircle size={14} className="animate-spin" /> : <Play size={14} />}
            {streaming ? t.ai.sending : t.skill.run}
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}
