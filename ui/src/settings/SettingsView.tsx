// The Settings page: a header and five cards (General, Terminal, Keyboard Shortcuts,
// Data Management, AI). Its state lives in App, so it outlives the view.
import { Settings2 } from "lucide-react";
import { useLanguage } from "../i18n/useLanguage";
import type { AiSettings } from "../app/useAiSettings";
import { GeneralCard } from "./GeneralCard";
import { TerminalCard, type TerminalCardProps } from "./TerminalCard";
import { ShortcutsCard } from "./ShortcutsCard";
import { DataCard } from "./DataCard";
import { AiCard } from "./AiCard";
import type { DataManagement } from "./useDataManagement";
import type { AiForm } from "./useAiForm";

export interface SettingsViewProps {
  terminal: TerminalCardProps;
  data: DataManagement;
  aiFields: AiSettings;
  onAiFieldsChange(fields: AiSettings): void;
  aiForm: AiForm;
}

export function SettingsView({ terminal, data, aiFields, onAiFieldsChange, aiForm }: SettingsViewProps) {
  const { t } = useLanguage();
  return (
    <div className="h-full overflow-y-auto bg-mk-base" data-settings-view>
      <div className="mx-auto max-w-[64rem] px-6 py-10">
        <header className="mb-8 flex items-center gap-4">
          <div className="flex h-14 w-14 shrink-0 items-center justify-center rounded-2xl bg-gradient-to-br from-mk-surface1 to-mk-surface0">
            <Settings2 size={28} className="text-mk-green" />
          </div>
          <div>
            <h1 className="text-2xl font-bold text-white">{t.settings.title}</h1>
            <p className="text-sm text-mk-subtext">{t.settings.description}</p>
          </div>
        </header>

        <div className="grid grid-cols-1 gap-6 xl:grid-cols-2">
          <GeneralCard />
          <TerminalCard {...terminal} />
          <ShortcutsCard />
          <DataCard data={data} />
          <AiCard fields={aiFields} onFieldsChange={onAiFieldsChange} form={aiForm} />
        </div>
      </div>
    </div>
  );
}
