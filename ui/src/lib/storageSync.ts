// Every window shows its own page over one shared local storage. When another window
// changes a key, the web view tells this page with a "storage" event (never for its own
// writes); the table below says which of the page's shared settings each key holds, so
// that their holders read them again. A holder reads what storage holds at that moment,
// not the event's value, which a later change may already have replaced.
import { useEffect, useRef } from "react";
import { StorageKeys } from "./storage";

export type SharedSetting = "language" | "terminal" | "snippets" | "skills" | "hiddenSkills";

const settingOfKey: ReadonlyMap<string, SharedSetting> = new Map([
  [StorageKeys.language, "language"],
  [StorageKeys.terminalThemeName, "terminal"],
  [StorageKeys.terminalScrollback, "terminal"],
  [StorageKeys.terminalFontSize, "terminal"],
  [StorageKeys.snippets, "snippets"],
  [StorageKeys.skills, "skills"],
  [StorageKeys.hiddenSkillIds, "hiddenSkills"],
]);

/** What a change of `key` in another window touches; a cleared storage (no key) touches all. */
export function settingsChangedBy(key: string | null): SharedSetting[] {
  if (key === null) return [...new Set(settingOfKey.values())];
  const setting = settingOfKey.get(key);
  return setting ? [setting] : [];
}

/** Calls `reload` whenever another window changes `setting` in local storage. */
export function useSharedSetting(setting: SharedSetting, reload: () => void): void {
  const reloadRef = useRef(reload);
  reloadRef.current = reload;
  useEffect(() => {
    const onStorage = (event: StorageEvent) => {
      if (settingsChangedBy(event.key).includes(setting)) reloadRef.current();
    };
    window.addEventListener("storage", onStorage);
    return () => window.removeEventListener("storage", onStorage);
  }, [setting]);
}
