import { en, type Dictionary } from "./en";
import { zh } from "./zh";
import type { Language } from "../lib/storage";

export type { Dictionary };

export const dictionaries: Record<Language, Dictionary> = { en, zh };
