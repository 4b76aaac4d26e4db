// Keyboard Shortcuts: the terminal's shortcut table with the keys of this platform.
import { Keyboard } from "lucide-react";
import { useLanguage } from "../i18n/useLanguage";
import { isMacPlatform } from "../terminal/platform";
import { shortcutDescription, shortcutKeysLabel, terminalShortcuts } from "../terminal/shortcuts";
import { SettingsCard } from "./SettingsCard";

export function ShortcutsCard() {
  const { t } = useLanguage();
  const mac = isMacPlatform();
  const texts = t.settings.shortcuts as unknown as Record<string, string>;
  return (
    <SettingsCard icon={Keyboard} iconClass="text-mk-yellow" title={t.settings.shortcuts.title} className="xl:col-span-2">
      <div className="grid grid-cols-1 gap-x-6 gap-y-2 md:grid-cols-2">
        {terminalShortcuts.map((shortcut) => (
          <div key={shortcut.descriptionKey} className="flex items-center justify-between gap-3" data-shortcut={shortcut.descriptionKey}>
            <span className="min-w-0 flex-1 text-sm text-mk-text">{shortcutDescription(shortcut, texts)}</span>
            {/* Long key lists wrap at their spaces rather than squeezing the description. */}
            <kbd className="max-w-[55%] shrink-0 rounded bg-mk-crust px-2 py-0.5 text-right font-mono text-xs text-mk-subtext">
              {shortcutKeysLabel(shortcut, mac)}
            </kbd>
          </div>
        ))}
      </div>
    </SettingsCard>
  );
}
