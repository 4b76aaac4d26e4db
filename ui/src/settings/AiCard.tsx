// AI: endpoint, model and key, with Test and Save.
import clsx from "clsx";
import { Bot } from "lucide-react";
import { useLanguage } from "../i18n/useLanguage";
import { DEFAULT_AI_MODEL } from "../lib/storage";
import type { AiSettings } from "../app/useAiSettings";
import type { AiForm } from "./useAiForm";
import { SettingsCard } from "./SettingsCard";

export interface AiCardProps {
  fields: AiSettings;
  onFieldsChange(fields: AiSettings): void;
  form: AiForm;
}

const FIELD =
  "w-full rounded-lg border border-mk-surface0 bg-mk-crust px-3 py-2 text-sm text-white outline-none placeholder:text-mk-surface2 focus:ring-2 focus:ring-mk-teal";

/** "Failed" and the failure's text, cut to one line (the whole text as tooltip). */
function Failure({ label, text, ...data }: { label: string; text: string } & Record<`data-${string}`, boolean>) {
  return (
    <>
      <span className="shrink-0 text-mk-red">{label}</span>
      <span className="max-w-[280px] truncate text-xs text-mk-subtext" title={text} {...data}>
        {text}
      </span>
    </>
  );
}

export function AiCard({ fields, onFieldsChange, form }: AiCardProps) {
  const { t } = useLanguage();
  const texts = t.settings.ai;
  const input = (id: string, key: keyof AiSettings, label: string, placeholder: string, type = "text") => (
    <div>
      <label htmlFor={id} className="mb-1 block text-xs text-mk-subtext">
        {label}
      </label>
      <input
        id={id}
        type={type}
        value={fields[key]}
        placeholder={placeholder}
        spellCheck={false}
        autoComplete="off"
        className={FIELD}
        onChange={(event) => onFieldsChange({ ...fields, [key]: event.target.value })}
      />
    </div>
  );
  return (
    <SettingsCard icon={Bot} iconClass="text-mk-teal" title={texts.title}>
      <div className="space-y-3">
        {input("ai-base-url", "baseUrl", texts.baseUrl, "https://api.example.com/v1")}
        {input("ai-model", "model", texts.model, DEFAULT_AI_MODEL)}
        {input("ai-api-key", "apiKey", texts.apiKey, "sk-...", "password")}
      </div>
      <div className="mt-4 flex items-center justify-between gap-3">
        <div className="flex min-w-0 items-center gap-2 text-sm" data-ai-status>
          {form.saved && <span className="text-mk-green">{texts.saved}</span>}
          {form.testResult === "success" && <span className="text-mk-green">{texts.testSuccess}</span>}
          {form.testResult === "failure" && <Failure label={texts.testFailed} text={form.testError ?? ""} data-ai-test-error />}
          {form.saveError !== null && <Failure label={texts.testFailed} text={form.saveError} data-ai-save-error />}
        </div>
        <div className="flex shrink-0 gap-2">
          <button
            type="button"
            data-ai-test
            disabled={form.testing}
            className={clsx(
              "rounded-lg border border-mk-surface0 px-4 py-2 text-sm text-mk-text hover:bg-mk-surface0",
              form.testing && "cursor-not-allowed opacity-50",
            )}
            onClick={() => void form.test()}
          >
            {form.testing ? texts.testing : texts.test}
          </button>
          <button
            type="button"
            data-ai-save
            className="rounded-lg bg-mk-teal px-4 py-2 text-sm font-medium text-mk-base hover:opacity-90"
            onClick={() => void form.save()}
          >
            {texts.save}
          </button>
        </div>
      </div>
    </SettingsCard>
  );
}
