// Terminal: the scrollback field and the theme cards.
import clsx from "clsx";
import { Terminal } from "lucide-react";
import { useLanguage } from "../i18n/useLanguage";
import { terminalThemes } from "../themes/terminalThemes";
import { parseScrollbackField, type ScrollbackValue } from "../app/useTerminalPreferences";
import { SettingsCard } from "./SettingsCard";

export interface TerminalCardProps {
  themeName: string;
  onThemeChange(name: string): void;
  scrollback: ScrollbackValue;
  onScrollbackChange(value: ScrollbackValue): void;
}

export function TerminalCard({ themeName, onThemeChange, scrollback, onScrollbackChange }: TerminalCardProps) {
  const { t } = useLanguage();
  return (
    <SettingsCard icon={Terminal} iconClass="text-mk-green" title="Terminal">
      <div className="mb-5 flex items-center justify-between gap-4">
        <div>
          <label htmlFor="scrollback-lines" className="text-sm text-mk-text">
            {t.settings.scrollbackLines}
          </label>
          <div className="text-xs text-mk-overlay">Max: 20000</div>
        </div>
        {/* A text field read by the scrollback rule, so "500x" counts as 500. */}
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
                {/* The theme's own colours: data, not the page's palette. */}
                {[theme.blue, theme.green, theme.red, theme.yellow].map((colour, index) => (
                  <span key={index} className="h-2.5 flex-1 rounded-sm" style={{ background: colour }} />
                ))}
              </div>
            </button>
          );
        })}
      </div>
    </SettingsCard>
  );
}
