// The page's local-storage keys: typed readers that fall back to their defaults and
// writers that ignore storage failures (quota, disabled storage).

export const StorageKeys = {
  language: "language",
  terminalThemeName: "terminalThemeName",
  terminalScrollback: "terminalScrollback",
  terminalFontSize: "terminalFontSize",
  aiBaseUrl: "aiBaseUrl",
  aiModel: "aiModel",
  snippets: "mirelkovan_snippets",
  skills: "mirelkovan_skills",
  hiddenSkillIds: "mirelkovan_hidden_skill_ids",
  hostSortName: "mirel_host_sort_name",
  hostViewMode: "mirel_host_view_mode",
  sftpViewMode: "mirel_sftp_view_mode",
  sftpSortName: "mirel_sftp_sort_name",
} as const;

/** Key of the AI key as older pages stored it; the key itself is never kept in storage. */
export const LEGACY_AI_API_KEY = "aiApiKey";

export type Language = "en" | "zh";

export const DEFAULT_LANGUAGE: Language = "en";
export const DEFAULT_THEME_NAME = "Default";
export const DEFAULT_SCROLLBACK = 2000;
export const MAX_SCROLLBACK = 20000;
export const DEFAULT_FONT_SIZE = 14;
export const MIN_FONT_SIZE = 6;
export const MAX_FONT_SIZE = 72;
export const DEFAULT_AI_MODEL = "gpt-4o-mini";
export const BUILTIN_SKILL_PREFIX = "builtin:";

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function readRaw(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeRaw(key: string, value: string): void {
  try {
    storage()?.setItem(key, value);
  } catch {
    // A full or disabled storage loses the write; the page keeps its state in memory.
  }
}

function removeRaw(key: string): void {
  try {
    storage()?.removeItem(key);
  } catch {
    // Nothing to do: the value simply stays.
  }
}

/** Whether storage holds `key` (false too when storage cannot be read). */
export function isStored(key: string): boolean {
  return readRaw(key) !== null;
}

function readJson(key: string): unknown {
  const text = readRaw(key);
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function readInteger(key: string, fallback: number, min: number, max: number): number {
  const text = readRaw(key)?.trim();
  if (!text || !/^\d+$/.test(text)) return fallback;
  const value = Number(text);
  return value >= min && value <= max ? value : fallback;
}

// --- language -------------------------------------------------------------

export function readLanguage(): Language {
  return readRaw(StorageKeys.language) === "zh" ? "zh" : "en";
}

export function writeLanguage(language: Language): void {
  writeRaw(StorageKeys.language, language);
}

// --- terminal preferences ---------------------------------------------------

/** The stored theme name when it names one of `themeNames`, else the first theme. */
export function readTerminalThemeName(themeNames: readonly string[]): string {
  const stored = readRaw(StorageKeys.terminalThemeName);
  if (stored !== null && themeNames.includes(stored)) return stored;
  return themeNames[0] ?? DEFAULT_THEME_NAME;
}

export function writeTerminalThemeName(name: string): void {
  writeRaw(StorageKeys.terminalThemeName, name);
}

export function readTerminalScrollback(): number {
  return readInteger(StorageKeys.terminalScrollback, DEFAULT_SCROLLBACK, 0, Number.MAX_SAFE_INTEGER);
}

/** Stores the settings field's value; an empty field is stored as an empty text. */
export function writeTerminalScrollback(value: number | ""): void {
  writeRaw(StorageKeys.terminalScrollback, value === "" ? "" : String(value));
}

export function readTerminalFontSize(): number {
  return readInteger(StorageKeys.terminalFontSize, DEFAULT_FONT_SIZE, MIN_FONT_SIZE, MAX_FONT_SIZE);
}

export function writeTerminalFontSize(size: number): void {
  writeRaw(StorageKeys.terminalFontSize, String(size));
}

// --- AI settings ------------------------------------------------------------

export function readAiBaseUrl(): string {
  return readRaw(StorageKeys.aiBaseUrl) ?? "";
}

export function readAiModel(): string {
  return readRaw(StorageKeys.aiModel) ?? DEFAULT_AI_MODEL;
}

/** Writes the two AI settings the page keeps; the key stays in memory and in the back end. */
export function writeAiSettings(baseUrl: string, model: string): void {
  writeRaw(StorageKeys.aiBaseUrl, baseUrl.trim());
  writeRaw(StorageKeys.aiModel, model.trim() || DEFAULT_AI_MODEL);
}

/**
 * Returns an AI key left in storage by an older page and removes it, so the caller
 * can hand it to the back end once. Null when there is none.
 */
export function takeLegacyAiApiKey(): string | null {
  const key = readRaw(LEGACY_AI_API_KEY);
  if (key !== null) removeRaw(LEGACY_AI_API_KEY);
  return key;
}

// --- snippets and skills ------------------------------------------------------

/** The stored snippet records; anything but an array of objects reads as none. */
export function readSnippets<T extends object = Record<string, unknown>>(): T[] {
  const value = readJson(StorageKeys.snippets);
  return Array.isArray(value) ? (value.filter(isRecord) as T[]) : [];
}

export function writeSnippets(snippets: readonly object[]): void {
  writeRaw(StorageKeys.snippets, JSON.stringify(snippets));
}

/**
 * The stored user skills, without items claiming a built-in id and with the old
 * result action "copy" read as "show". An item without a text id makes the whole
 * list unreadable (none). The caller puts the built-ins in front.
 */
export function readUserSkills<T extends { id: string } = { id: string; resultAction?: string }>(): T[] {
  const value = readJson(StorageKeys.skills);
  if (!Array.isArray(value) || !value.every((item) => isRecord(item) && typeof item.id === "string")) return [];
  return (value as Record<string, unknown>[])
    .filter((item) => !(item.id as string).startsWith(BUILTIN_SKILL_PREFIX))
    .map((item) => (item.resultAction === "copy" ? { ...item, resultAction: "show" } : item)) as unknown as T[];
}

/** Stores the user skills only; built-ins are never written. */
export function writeUserSkills(skills: readonly { id: string }[]): void {
  const own = skills.filter((skill) => !skill.id.startsWith(BUILTIN_SKILL_PREFIX));
  writeRaw(StorageKeys.skills, JSON.stringify(own));
}

export function readHiddenSkillIds(): string[] {
  const value = readJson(StorageKeys.hiddenSkillIds);
  return Array.isArray(value) ? value.filter((item): item is string => typeof item === "string") : [];
}

export function writeHiddenSkillIds(ids: Iterable<string>): void {
  writeRaw(StorageKeys.hiddenSkillIds, JSON.stringify(Array.from(ids)));
}

// --- list views: stored text is used as read ----------------------------------

export function readHostSortName(): string {
  return readRaw(StorageKeys.hostSortName) ?? "none";
}

export function writeHostSortName(mode: string): void {
  writeRaw(StorageKeys.hostSortName, mode);
}

export function readHostViewMode(): string {
  return readRaw(StorageKeys.hostViewMode) ?? "grid";
}

export function writeHostViewMode(mode: string): void {
  writeRaw(StorageKeys.hostViewMode, mode);
}

export function readSftpViewMode(): string {
  return readRaw(StorageKeys.sftpViewMode) ?? "grid";
}

export function writeSftpViewMode(mode: string): void {
  writeRaw(StorageKeys.sftpViewMode, mode);
}

export function readSftpSortName(): string {
  return readRaw(StorageKeys.sftpSortName) ?? "none";
}

export function writeSftpSortName(mode: string): void {
  writeRaw(StorageKeys.sftpSortName, mode);
}
