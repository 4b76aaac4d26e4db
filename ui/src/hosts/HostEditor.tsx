// The modal form in which a host is created or changed. It hands the record to the
// root, which saves it. A new host's editor closes at once; an existing host's waits for
// the root's check that no other window has deleted or changed the host meanwhile, and
// stays open with the reason when one has.
import {
  useEffect,
  useRef,
  useState,
  type FormEvent,
  type InputHTMLAttributes,
  type KeyboardEvent,
  type ReactNode,
} from "react";
import clsx from "clsx";
import { Folder } from "lucide-react";
import { invoke, openDialog } from "../lib/bridge";
import { CancelButton, Modal, ModalBody, ModalHeader } from "../components/dialogs/Modal";
import { useLanguage } from "../i18n/useLanguage";
import type { Host } from "./host";
import type { StaleReason } from "./staleEdit";
import { normaliseLocalOsId } from "./avatarOs";
import { GroupField } from "./GroupField";
import {
  buildHostRecord,
  formFromHost,
  initialMethod,
  NEW_HOST_FORM,
  parsePort,
  type EditorMethod,
  type HostForm,
} from "./hostForm";

export interface HostEditorProps {
  isOpen: boolean;
  onClose(): void;
  /** For an existing host, answers why it was not saved (or null once it is being saved). */
  onSave(host: Host): void | Promise<StaleReason | null>;
  /** The host to edit, as it was when the editor opened; none for a new host. */
  initialHost?: Host | null;
  existingGroups: string[];
}

export const KEY_FILE_FILTERS = [{ name: "Key File", extensions: ["pem", "key", "ppk", "pub", ""] }];

const inputClass =
  "w-full rounded-lg bg-mk-surface0 px-3 py-2 text-sm text-white outline-none placeholder:text-mk-surface2 focus:ring-2 focus:ring-mk-blue";

function Field({ htmlFor, label, required, children }: { htmlFor: string; label: string; required?: boolean; children: ReactNode }) {
  return (
    <div className="space-y-1.5">
      <label htmlFor={htmlFor} className="block text-xs font-bold uppercase text-mk-subtext">
        {label}
        {required && <span className="ml-0.5 text-red-400">*</span>}
      </label>
      {children}
    </div>
  );
}

type InputProps = Omit<InputHTMLAttributes<HTMLInputElement>, "onChange" | "value"> & {
  id: string;
  label: string;
  value: string;
  onValue(value: string): void;
};

/** A labelled text field of the form. */
function FieldInput({ id, label, required, value, onValue, className, ...rest }: InputProps) {
  return (
    <Field htmlFor={id} label={label} required={required}>
      <input
        id={id}
        type="text"
        required={required}
        value={value}
        className={clsx(inputClass, className)}
        onChange={(event) => onValue(event.target.value)}
        {...rest}
      />
    </Field>
  );
}

export function HostEditor({ isOpen, onClose, onSave, initialHost, existingGroups }: HostEditorProps) {
  const { t } = useLanguage();
  const [form, setForm] = useState<HostForm>(NEW_HOST_FORM);
  const [method, setMethod] = useState<EditorMethod>("password");
  const [localOsId, setLocalOsId] = useState<string | null>(null);
  const [openCount, setOpenCount] = useState(0);
  const [refusal, setRefusal] = useState<string | null>(null);
  const opening = useRef(0);
  const saving = useRef(false);
  const editedHost = initialHost ?? undefined;

  // Every opening starts from the host (or a blank form); the local OS id, asked anew
  // each time, decides whether the Local method is offered.
  useEffect(() => {
    if (!isOpen) return;
    const ticket = ++opening.current;
    setOpenCount(ticket);
    setForm(editedHost ? formFromHost(editedHost) : NEW_HOST_FORM);
    setMethod(initialMethod(editedHost, null));
    setLocalOsId(null);
    setRefusal(null);
    invoke<string>("get_local_os_id").then(
      (answer) => {
        if (ticket !== opening.current) return;
        const osId = normaliseLocalOsId(answer);
        setLocalOsId(osId);
        if (osId === "windows") setMethod((current) => (current === "local" ? "password" : current));
      },
      () => undefined,
    );
  }, [isOpen, editedHost]);

  if (!isOpen) return null;

  const set = (key: keyof HostForm) => (value: string) => setForm((current) => ({ ...current, [key]: value }));
  const local = method === "local";
  const portInvalid = !local && parsePort(form.port) === null;

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const result = buildHostRecord(form, method, editedHost);
    if (!result.ok || saving.current) return;
    if (!editedHost) {
      void onSave(result.host);
      onClose();
      return;
    }
    const ticket = opening.current;
    saving.current = true;
    setRefusal(null);
    let reason: string | null;
    try {
      const stale = await onSave(result.host);
      reason = stale === "deleted" ? t.hostModal.deletedElsewhere : stale === "changed" ? t.hostModal.changedElsewhere : null;
    } catch (error) {
      reason = String(error);
    } finally {
      saving.current = false;
    }
    if (ticket !== opening.current) return;
    if (reason) setRefusal(reason);
    else onClose();
  };

  const browseKey = async () => {
    try {
      const path = await openDialog({ multiple: false, filters: KEY_FILE_FILTERS });
      if (typeof path === "string" && path) set("keyPath")(path);
    } catch (error) {
      console.error("Failed to select key file:", error);
    }
  };

  const methods: [EditorMethod, string][] = [
    ["password", t.hostModal.password],
    ["key", t.hostModal.keyPath],
  ];
  if (localOsId !== "windows") methods.push(["local", "Local"]);

  return (
    <Modal width={448} label={editedHost ? t.hostModal.editHost : t.hostModal.newHost}>
      <ModalHeader title={editedHost ? t.hostModal.editHost : t.hostModal.newHost} onClose={onClose} />
      <form
        className="flex min-h-0 flex-1 flex-col"
        onSubmit={(event) => void submit(event)}
        // Enter submits the form and goes no further (the host list and the terminals
        // listen for Enter on the window).
        onKeyDown={(event: KeyboardEvent) => {
          if (event.key === "Enter") event.stopPropagation();
        }}
      >
        <ModalBody className="space-y-4 p-5 pb-2">
          <FieldInput
            id="host-label"
            label={t.hostModal.label}
            value={form.label}
            placeholder={t.hostModal.labelPlaceholder}
            onValue={set("label")}
          />

          {!local && (
            <>
              <div className="flex gap-3">
                <div className="w-2/3">
                  <FieldInput
                    id="host-address"
                    label={t.hostModal.address}
                    required
                    value={form.address}
                    placeholder={t.hostModal.addressPlaceholder}
                    onValue={set("address")}
                  />
                </div>
                <div className="w-1/3">
                  <FieldInput
                    id="host-port"
                    label={t.hostModal.port}
                    value={form.port}
                    type="number"
                    min={0}
                    max={65535}
                    step="any"
                    aria-invalid={portInvalid}
                    className={portInvalid ? "ring-2 ring-mk-red focus:ring-mk-red" : undefined}
                    onValue={set("port")}
                  />
                </div>
              </div>
              <FieldInput
                id="host-username"
                label={t.hostModal.username}
                required
                value={form.username}
                placeholder={t.hostModal.usernamePlaceholder}
                onValue={set("username")}
              />
            </>
          )}

          <div className="space-y-1.5">
            <div className="text-xs font-bold uppercase text-mk-subtext">{t.hostModal.authMethod}</div>
            <div className="flex rounded-lg bg-mk-surface0 p-1" role="radiogroup" aria-label={t.hostModal.authMethod}>
              {methods.map(([value, text]) => (
                <button
                  key={value}
                  type="button"
                  role="radio"
                  aria-checked={method === value}
                  className={clsx(
                    "flex-1 rounded-md py-1.5 text-sm font-medium",
                    method === value ? "bg-mk-blue text-mk-base" : "text-mk-subtext hover:text-white",
                  )}
                  onClick={() => setMethod(value)}
                >
                  {text}
                </button>
              ))}
            </div>
          </div>

          {method === "password" && (
            <FieldInput
              id="host-password"
              label={t.hostModal.password}
              value={form.password}
              type="password"
              autoComplete="off"
              placeholder={t.hostModal.passwordPlaceholder}
              onValue={set("password")}
            />
          )}

          {method === "key" && (
            <Field htmlFor="host-key-path" label={t.hostModal.keyPath}>
              <div className="flex gap-2">
                <input
                  id="host-key-path"
                  type="text"
                  value={form.keyPath}
                  placeholder={t.hostModal.keyPathPlaceholder}
                  className={inputClass}
                  onChange={(event) => set("keyPath")(event.target.value)}
                />
                <button
                  type="button"
                  aria-label={t.hostModal.keyPathPlaceholder}
                  className="flex shrink-0 items-center justify-center rounded-lg bg-mk-surface0 px-3 text-mk-subtext hover:bg-mk-surface1 hover:text-white"
                  onClick={() => void browseKey()}
                >
                  <Folder size={16} />
                </button>
              </div>
            </Field>
          )}

          <Field htmlFor="host-group" label={t.hostModal.group}>
            <GroupField
              id="host-group"
              value={form.group}
              existingGroups={existingGroups}
              inputClassName={inputClass}
              onChange={set("group")}
              resetKey={openCount}
            />
          </Field>
        </ModalBody>

        {refusal && (
          <p role="alert" className="px-5 pt-3 text-sm text-mk-red">
            {refusal}
          </p>
        )}
        <div className="flex shrink-0 justify-end gap-2 px-5 pb-5 pt-4">
          <CancelButton label={t.hostModal.cancel} onClick={onClose} />
          <button type="submit" className="rounded-lg bg-mk-blue px-5 py-2 text-sm font-semibold text-mk-base hover:opacity-90">
            {t.hostModal.save}
          </button>
        </div>
      </form>
    </Modal>
  );
}
