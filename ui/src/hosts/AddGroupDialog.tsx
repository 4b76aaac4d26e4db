// The small modal form that creates an empty group.
import { useEffect, useState, type FormEvent, type KeyboardEvent } from "react";
import clsx from "clsx";
import { CancelButton, Modal, ModalBody, ModalHeader } from "../components/dialogs/Modal";
import { useLanguage } from "../i18n/useLanguage";

export interface AddGroupDialogProps {
  isOpen: boolean;
  onClose(): void;
  /** Receives the trimmed name. */
  onSave(name: string): void;
}

export function AddGroupDialog({ isOpen, onClose, onSave }: AddGroupDialogProps) {
  const { t } = useLanguage();
  const [name, setName] = useState("");

  useEffect(() => {
    if (isOpen) setName("");
  }, [isOpen]);

  if (!isOpen) return null;
  const trimmed = name.trim();

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!trimmed) return;
    onSave(trimmed);
    onClose();
  };

  return (
    <Modal width={384} label={t.groupModal.title}>
      <ModalHeader title={t.groupModal.title} onClose={onClose} />
      <form
        className="flex min-h-0 flex-1 flex-col"
        onSubmit={submit}
        onKeyDown={(event: KeyboardEvent) => {
          if (event.key === "Enter") event.stopPropagation();
        }}
      >
        <ModalBody className="space-y-1.5 p-5 pb-0">
          <label htmlFor="group-name" className="block text-xs font-bold uppercase text-mk-subtext">
            {t.groupModal.groupName}
            <span className="ml-0.5 text-red-400">*</span>
          </label>
          <input
            id="group-name"
            type="text"
            required
            autoFocus
            value={name}
            placeholder={t.groupModal.placeholder}
            className="w-full rounded-lg bg-mk-surface0 px-3 py-2 text-sm text-white outline-none placeholder:text-mk-surface2 focus:ring-2 focus:ring-mk-blue"
            onChange={(event) => setName(event.target.value)}
          />
        </ModalBody>
        <div className="flex shrink-0 justify-end gap-2 p-5 pt-4">
          <CancelButton label={t.groupModal.cancel} onClick={onClose} />
          <button
            type="submit"
            disabled={!trimmed}
            className={clsx(
              "rounded-lg bg-mk-blue px-5 py-2 text-sm font-semibold text-mk-base",
              trimmed ? "hover:opacity-90" : "opacity-50",
            )}
          >
            {t.groupModal.save}
          </button>
        </div>
      </form>
    </Modal>
  );
}
