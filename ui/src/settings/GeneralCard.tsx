// General: the interface language.
import clsx from "clsx";
import { Globe } from "lucide-react";
import { useLanguage } from "../i18n/useLanguage";
import type { Language } from "../lib/storage";
import { SettingsCard } from "./SettingsCard";

const LANGUAGES: [Language, string][] = [
  ["en", "English"],
  ["zh", "中文"],
];

export function GeneralCard() {
  const { t, language, setLanguage } = useLanguage();
  return (
    <SettingsCard icon={Globe} iconClass="text-mk-blue" title="General">
      <div className="flex items-center justify-between gap-4">
        <span className="text-sm text-mk-text">{t.settings.language}</span>
        <div className="flex gap-1 rounded-lg bg-mk-crust p-1">
          {LANGUAGES.map(([code, name]) => (
            <button
              key={code}
              type="button"
              aria-pressed={language === code}
              className={clsx(
                "rounded-md px-3 py-1 text-sm",
                language === code ? "bg-mk-blue/20 text-mk-blue ring-1 ring-mk-blue" : "text-mk-subtext hover:text-white",
              )}
              onClick={() => setLanguage(code)}
            >
              {name}
            </button>
          ))}
        </div>
      </div>
    </SettingsCard>
  );
}
