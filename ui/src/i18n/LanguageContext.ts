import { createContext } from "react";
import type { Language } from "../lib/storage";
import type { Dictionary } from "./dictionaries";

export interface LanguageValue {
  language: Language;
  setLanguage: (language: Language) => void;
  t: Dictionary;
}

export const LanguageContext = createContext<LanguageValue | null>(null);
