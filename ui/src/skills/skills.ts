// Skills: saved prompt templates run against the active terminal. The four built-ins,
// the template variables and how a prompt is filled, the kinds of skill, and the rules
// for the user's own list (load, save, delete, import, search).
import { timeOfDay } from "../lib/format";
import { BUILTIN_SKILL_PREFIX, readUserSkills } from "../lib/storage";

export type ResultAction = "show" | "insert";

export interface Skill {
  id: string;
  name: string;
  description?: string;
  prompt: string;
  resultAction: ResultAction;
  tags: string[];
  /** Model for this skill's runs instead of the AI setting; comes only from imported data. */
  model?: string;
  /** Members of imported data the page does not know are kept as they are. */
  [member: string]: unknown;
}

export interface SkillContext {
  cwd: string;
  selection: string;
  host: string;
  os: string;
}

const builtin = (name: string, description: string, resultAction: ResultAction, tags: string[], lines: string[]): Skill => ({
  id: BUILTIN_SKILL_PREFIX + name,
  name,
  description,
  prompt: lines.join("\n"),
  resultAction,
  tags,
});

/** The same in both languages; never stored, never changed. */
export const builtinSkills: readonly Skill[] = Object.freeze([
  builtin("万能助手", "根据描述完成任意任务：命令、解释、翻译、排查等", "insert", ["通用"], [
    "你是终端与开发助手。根据用户环境与需求提供帮助。",
    "",
    "当前目录：{{cwd}}",
    "系统：{{os}}",
    "主机：{{host}}",
    "",
    "用户需求：{{userInput}}",
    "",
    "选中的终端内容：",
    "{{selection}}",
    "",
    "根据需求提供帮助（生成命令、解释、翻译、排查等）。需要命令时只输出命令；否则给出简洁解释。用中文回复。",
  ]),
  builtin("解释错误", "解释选中错误并给出修复建议", "show", ["错误", "调试"], [
    "解释以下错误信息，用简洁中文说明原因并给出 1-3 条修复建议。只输出解释，不要输出命令。",
    "",
    "错误信息：",
    "{{selection}}",
  ]),
  builtin("生成命令", "根据需求生成 shell 命令", "insert", ["命令"], [
    "当前目录：{{cwd}}",
    "系统：{{os}}",
    "主机：{{host}}",
    "",
    "用户需求：{{userInput}}",
    "",
    "选中的终端内容：",
    "{{selection}}",
    "",
    "生成对应的 shell 命令。只输出命令本身，不要解释。",
  ]),
  builtin("翻译", "将选中内容翻译成中文", "show", ["翻译"], ["将以下内容翻译成中文，保持格式和术语准确：", "", "{{selection}}"]),
]);

export type SkillVariable = "cwd" | "selection" | "host" | "os" | "userInput" | "timestamp" | "date" | "time";

/** In replacement order, with the `skill.` text key of each one's hint. */
export const skillVariables: readonly { name: SkillVariable; hint: `vars${string}` }[] = [
  { name: "cwd", hint: "varsCwd" },
  { name: "selection", hint: "varsSelection" },
  { name: "host", hint: "varsHost" },
  { name: "os", hint: "varsOs" },
  { name: "userInput", hint: "varsUserInput" },
  { name: "timestamp", hint: "varsTimestamp" },
  { name: "date", hint: "varsDate" },
  { name: "time", hint: "varsTime" },
];

export const marker = (name: SkillVariable) => `{{${name}}}`;

/**
 * Fills the template: each variable in table order replaces every occurrence of its
 * marker in the text left by the passes before it. Values go in literally ("$&" stays
 * "$&"); a later variable's marker brought in by a value is filled too. {{date}} is
 * the UTC date, {{time}} the local time of day.
 */
export function renderSkillPrompt(
  prompt: string,
  context: SkillContext,
  userInput?: string | null,
  now: Date = new Date(),
): string {
  const values: Record<SkillVariable, string> = {
    cwd: context.cwd ?? "",
    selection: context.selection ?? "",
    host: context.host ?? "",
    os: context.os ?? "",
    userInput: userInput ?? "",
    timestamp: String(Math.floor(now.getTime() / 1000)),
    date: now.toISOString().slice(0, 10),
    time: timeOfDay(now),
  };
  let text = prompt;
  for (const { name } of skillVariables) text = text.split(marker(name)).join(values[name]);
  return text;
}

export const isBuiltinId = (id: string) => id.startsWith(BUILTIN_SKILL_PREFIX);
export const needsUserInput = (skill: Skill) => skill.prompt.includes(marker("userInput"));
/** Decided by name, so a user skill with one of these names counts too. */
export const isInputSkill = (skill: Skill) => skill.name === "万能助手" || skill.name === "生成命令";
export const needsSelection = (skill: Skill) => !isInputSkill(skill) && skill.prompt.includes(marker("selection"));

const text = (value: unknown) => (typeof value === "string" ? value : "");

/**
 * A skill record from stored or imported data with its known members made usable:
 * texts where texts belong, tags as a list of texts, "insert" or "show" (an old
 * "copy" and anything unknown read as "show"). Other members are kept.
 */
export function normaliseSkill(item: Record<string, unknown> & { id: string }): Skill {
  const skill: Skill = {
    ...item,
    name: text(item.name),
    prompt: text(item.prompt),
    resultAction: item.resultAction === "insert" ? "insert" : "show",
    tags: Array.isArray(item.tags) ? item.tags.filter((tag): tag is string => typeof tag === "string") : [],
  };
  if (typeof item.description !== "string") delete skill.description;
  if (typeof item.model !== "string") delete skill.model;
  return skill;
}

/** The stored user skills; unreadable data gives none. */
export function loadUserSkills(): Skill[] {
  return readUserSkills<Record<string, unknown> & { id: string }>().map(normaliseSkill);
}

/**
 * The user list after saving `skill`: an edited built-in or a new skill gets the id
 * "skill-" + `now`; a skill with that id is replaced in place, else appended.
 */
export function withSavedSkill(userSkills: readonly Skill[], skill: Skill, now: number = Date.now()): Skill[] {
  const id = !skill.id || isBuiltinId(skill.id) ? `skill-${now}` : skill.id;
  const saved = { ...skill, id };
  const index = userSkills.findIndex((item) => item.id === id);
  if (index < 0) return [...userSkills, saved];
  const next = [...userSkills];
  next[index] = saved;
  return next;
}

export function withoutSkill(userSkills: readonly Skill[], id: string): Skill[] {
  if (isBuiltinId(id)) return [...userSkills];
  return userSkills.filter((skill) => skill.id !== id);
}

/** The skills file's text: the user skills, two-space indent ("[]" when none). */
export function skillsFileText(userSkills: readonly Skill[]): string {
  return JSON.stringify(userSkills, null, 2);
}

const nonEmptyText = (value: unknown): value is string => typeof value === "string" && value !== "";

/**
 * The user list after importing `parsed` (a skills file's JSON): items with a
 * non-empty text id, name and prompt, an id that is neither a built-in's nor already
 * taken (by a user skill or an earlier item), appended in file order. Throws
 * "Invalid format" when `parsed` is not a list.
 */
export function withImportedSkills(userSkills: readonly Skill[], parsed: unknown): Skill[] {
  if (!Array.isArray(parsed)) throw new Error("Invalid format");
  const taken = new Set(userSkills.map((skill) => skill.id));
  const next = [...userSkills];
  for (const item of parsed) {
    if (typeof item !== "object" || item === null || Array.isArray(item)) continue;
    const record = item as Record<string, unknown>;
    const { id } = record;
    if (!nonEmptyText(id) || !nonEmptyText(record.name) || !nonEmptyText(record.prompt)) continue;
    if (isBuiltinId(id) || taken.has(id)) continue;
    taken.add(id);
    next.push(normaliseSkill({ ...record, id }));
  }
  return next;
}

/** Case-insensitive search in the given members of each skill; a blank search keeps all. */
export function searchSkills(
  skills: readonly Skill[],
  search: string,
  fields: readonly ("name" | "description" | "prompt")[],
): Skill[] {
  if (search.trim() === "") return [...skills];
  const needle = search.toLowerCase();
  const has = (value: string | undefined) => (value ?? "").toLowerCase().includes(needle);
  return skills.filter((skill) => fields.some((field) => has(skill[field])) || skill.tags.some(has));
}

/** The tags field's text as tags: split at commas, trimmed, empty parts dropped. */
export function parseTags(field: string): string[] {
  return field
    .split(",")
    .map((tag) => tag.trim())
    .filter((tag) => tag !== "");
}
