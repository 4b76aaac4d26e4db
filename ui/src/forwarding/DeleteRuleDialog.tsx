// Asks before a rule is deleted. A press on the backdrop or Escape closes it; while it is
// shown it holds the keyboard, starting on Cancel.
import { useLanguage } from "../i18n/useLanguage";
import { useModalFocus } from "../components/dialogs/useModalFocus";
import type { ForwardRule } from "./forwardRules";

export interface DeleteRuleDialogProps {
  rule: ForwardRule;
  error: string | null;
  onCancel(): void;
  onConfirm(): void;
}

export function DeleteRuleDialog({ rule, error, onCancel, onConfirm }: DeleteRuleDialogProps) {
  const { t } = useLanguage();
  const pf = t.portForwarding;
  const focus = useModalFocus(undefined, true, onCancel);
  return (
    <div
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/60"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onCancel();
      }}
      data-delete-backdrop
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label={pf.deleteConfirmTitle}
        className="mx-4 w-full max-w-sm rounded-xl border border-mk-surface0 bg-mk-base p-5 shadow-2xl outline-none"
        data-delete-dialog={rule.id}
        {...focus}
      >
        <h2 className="text-base font-semibold text-white">{pf.deleteConfirmTitle}</h2>
        <p className="mt-2 truncate text-sm text-mk-text">{rule.label.trim() || pf.unnamedRule}</p>
        <p className="mt-1 text-xs text-mk-subtext">{pf.deleteConfirm}</p>
        {error && <p className="mt-2 text-sm text-mk-red">{error}</p>}
        <div className="mt-5 flex justify-end gap-2">
          <button
            type="button"
            className="rounded-lg px-4 py-2 text-sm text-mk-subtext hover:bg-mk-surface0 hover:text-white"
            onClick={onCancel}
            data-delete-cancel
            data-autofocus
          >
            {pf.cancel}
          </button>
          <button
            type="button"
            className="rounded-lg bg-mk-red px-4 py-2 text-sm font-medium text-mk-base hover:opacity-90"
            onClick={onConfirm}
            data-delete-confirm
          >
            {pf.deleteConfirmButton}
          </button>
        </div>
      </div>
    </div>
  );
}
