import { useEffect, useMemo, useState, type ReactNode } from "react";
import { readLanguage, writeLanguage, type Language } from "../lib/storage";
import { useSharedSetting } from "../lib/storageSync";
import { dictionaries } from "./dictionaries";
import { LanguageContext } from "./LanguageContext";

// Holds the window's language, which follows a change made in another window, and hands
// every component the dictionary of it.
export function LanguageProvider({ children }: { children: ReactNode }) {
  const [language, setLanguage] = useState<Language>(readLanguage);
  useSharedSetting("language", () => setLanguage(readLanguage()));

  // Stored after the first render too, so an unknown stored value is rewritten as "en".
  useEffect(() => writeLanguage(language), [language]);

  const value = useMemo(() => ({ language, setLanguage, t: dictionaries[language] }), [language]);
  return <LanguageContext.Provider value={value}>{children}</LanguageContext.Provider>;
}
