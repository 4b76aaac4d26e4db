import { useContext } from "react";
import { LanguageContext, type LanguageValue } from "./LanguageContext";

export function useLanguage(): LanguageValue {
  const value = useContext(LanguageContext);
  if (!value) throw new Error("useLanguage must be used within a LanguageProvider");
  return value;
}
