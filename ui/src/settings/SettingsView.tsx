// The Settings page: interface language, terminal scrollback and terminal theme.
import type { ComponentType, ReactNode } from "react";
import clsx from "clsx";
import { Globe, Settings2, Terminal } from "lucide-react";
import { useLanguage } from "../i18n/useLanguage";
import type { Language } from "../lib/storage";
import { terminalThemes } from "../themes/terminalThemes";
import { parseScrollbackField, type ScrollbackValue } from "../app/useTerminalPreferences";

export interface SettingsViewProps {
  themeName: string;
  onThemeChange(name: string): void;
  scrollback: ScrollbackValue;
  onScrollbackChange(value: ScrollbackValue): void;
}

function Section({ icon: Icon, colour, title, children }: {
  icon: ComponentType<{ size?: number; color?: string }>;
  colour: string;
  title: string;
  children: ReactNode;
}) {
  return (
    <section className="rounded-2xl border border-mk-surface0 bg-mk-mantle/80 p-5">
      <div className="mb-4 flex items-center gap-2">
        <Icon size={18} color={colour} />
        <h2 className="text-sm font-semibold text-mk-text">{title}</h2>
      </div>
      {children}
    </section>
  );
}

const LANGUAGES: [Language, string][] = [
  ["en", "English"],
  ["zh", "中文"],
];

export function SettingsView({ themeName, onThemeChange, scrollback, onScrollbackChange }: SettingsViewProps) {
  const { t, language, setLanguage } = useLanguage();
  return (
    <div className="h-full overflow-y-auto bg-mk-base">
      <div className="mx-auto max-w-[64rem] px-6 py-10">
        <header className="mb-8 flex items-center gap-4">
          <div className="flex h-14 w-14 items-center justify-center rounded-2xl bg-gradient-to-br from-mk-surface1 to-mk-surface0">
            <Settings2 size={28} color="#a6e3a1" />
          </div>
          <div>
            <h1 className="text-2xl font-bold text-white">{t.settings.title}</h1>
            <p className="text-sm text-mk-subtext">{t.settings.description}</p>
          </div>
        </header>

        <div className="grid grid-cols-1 gap-6 xl:grid-cols-2">
          <Section icon={Globe} colour="#89b4fa" title="General">
            <div className="flex items-center justify-between">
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
          </Section>

          <Section icon={Terminal} colour="#a6e3a1" title="Terminal">
            <div className="mb-5 flex items-center justify-between">
              <div>
                <label htmlFor="scrollback-lines" className="text-sm text-mk-text">
                  {t.settings.scrollbackLines}
                </label>
                <div className="text-xs text-mk-overlay">Max: 20000</div>
              </div>
              <input
                id="scrollback-lines"
                type="text"
                inputMode="numeric"
                value={scrollback}
                className="w-24 rounded-lg border border-mk-surface0 bg-mk-crust px-2 py-1 text-right text-sm text-white outline-none focus:ring-2 focus:ring-mk-green"
                onChange={(event) => {
                  const value = parseScrollbackField(event.target.value);
                  if (value !== null) onScrollbackChange(value);
                }}
              />
            </div>
            <div className="mb-2 flex items-center gap-2">
              <span className="text-sm text-mk-text">{t.settings.terminalTheme}</span>
              <span className="rounded bg-mk-green/10 px-2 py-0.5 text-xs text-mk-green" data-current-theme>
                {themeName}
              </span>
            </div>
            <div className="grid max-h-60 grid-cols-2 gap-2 overflow-y-auto pr-1 sm:grid-cols-3">
              {terminalThemes.map((theme) => {
                const selected = theme.name === themeName;
                return (
                  <button
                    key={theme.name}
                    type="button"
                    aria-pressed={selected}
                    data-theme-card={theme.name}
                    className={clsx(
                      "rounded-lg border p-2 text-left",
                      selected ? "border-mk-green bg-mk-green/10" : "border-mk-surface0 hover:border-mk-surface1",
                    )}
                    onClick={() => onThemeChange(theme.name)}
                  >
                    <div className="mb-2 flex items-center justify-between gap-1">
                      <span className={clsx("truncate text-sm font-semibold", selected ? "text-mk-green" : "text-mk-text")}>
                        {theme.name}
                      </span>
                      {selected && <span className="h-2 w-2 shrink-0 rounded-full bg-mk-green" />}
                    </div>
                    <div className="flex gap-1">
                      {[theme.blue, theme.green, theme.red, theme.yellow].map((colour, index) => (
                        <span key={index} className="h-2.5 flex-1 rounded-sm" style={{ background: colour }} />
                      ))}
                    </div>
                  </button>
                );
              })}
            </div>
          </Section>
        </div>
      </div>
    </div>
  );
}
