import clsx from "clsx";
import { Check } from "lucide-react";
import { CancelButton, Modal, ModalBody, ModalHeader } from "../components/dialogs/Modal";
import { usePress } from "../components/usePress";
import { useLanguage } from "../i18n/useLanguage";

interface Props {
  groups: readonly string[];
  chosen: string | null;
  onChoose(name: string): void;
  onRemove(): void;
  onClose(): void;
}

/** Lists the groups without hosts; Remove deletes the chosen one after a question. */
export function DeleteGroupDialog({ groups, chosen, onChoose, onRemove, onClose }: Props) {
  const { t } = useLanguage();
  const press = usePress();
  return (
    <Modal width={384} label={t.hostList.deleteGroupTitle}>
      <ModalHeader title={t.hostList.deleteGroupTitle} onClose={onClose} />
      <ModalBody className="space-y-3 p-5">
        <p className="text-sm text-mk-subtext">{t.hostList.deleteGroupHint}</p>
        {groups.length === 0 ? (
          <p className="py-4 text-center text-sm text-mk-overlay">{t.hostList.noDeletableGroups}</p>
        ) : (
          <div className="max-h-64 space-y-1 overflow-y-auto">
            {groups.map((name) => (
              <button
                key={name}
                type="button"
                className={clsx(
                  "flex w-full items-center justify-between rounded-lg px-3 py-2 text-left text-sm",
                  name === chosen ? "bg-mk-surface0 text-white" : "text-mk-text hover:bg-mk-surface0/60",
                )}
                {...press(() => onChoose(name))}
              >
                <span className="truncate">{name}</span>
                {name === chosen && <Check size={16} className="shrink-0 text-mk-green" />}
              </button>
            ))}
          </div>
        )}
      </ModalBody>
      <div className="flex shrink-0 justify-end gap-2 border-t border-mk-surface0 px-5 py-3">
        <CancelButton label={t.groupModal.cancel} onClick={onClose} />
        <button
          type="button"
          disabled={chosen === null}
          className={clsx(
            "rounded-lg px-4 py-2 text-sm font-semibold",
            chosen === null ? "bg-mk-surface0 text-mk-surface2" : "bg-mk-red text-mk-base hover:opacity-90",
          )}
          onClick={onRemove}
        >
          {t.contextMenu.remove}
        </button>
      </div>
    </Modal>
  );
}
