// Snippets: named pieces of shell text kept in page storage, searched and sent to the
// active terminal.
import { readSnippets } from "../lib/storage";

export interface Snippet {
  id: string;
  name: string;
  code: string;
  tags: string[];
}

const text = (value: unknown) => (typeof value === "string" ? value : "");

/** The stored snippets with their members made usable (texts, tags as a list of texts). */
export function loadSnippets(): Snippet[] {
  return readSnippets().map((item) => ({
    ...item,
    id: typeof item.id === "number" ? String(item.id) : text(item.id),
    name: text(item.name),
    code: text(item.code),
    tags: Array.isArray(item.tags) ? item.tags.filter((tag): tag is string => typeof tag === "string") : [],
  }));
}

/** The list after saving: same id replaced in place, else appended; no id gets `now`. */
export function withSavedSnippet(list: readonly Snippet[], snippet: Snippet, now: number = Date.now()): Snippet[] {
  const saved = { ...snippet, id: snippet.id || String(now) };
  const index = list.findIndex((item) => item.id === saved.id);
  if (index < 0) return [...list, saved];
  const next = [...list];
  next[index] = saved;
  return next;
}

export function withoutSnippet(list: readonly Snippet[], id: string): Snippet[] {
  return list.filter((snippet) => snippet.id !== id);
}

/** Case-insensitive search in name, code and tags; a blank search keeps all. */
export function searchSnippets(list: readonly Snippet[], search: string): Snippet[] {
  if (search.trim() === "") return [...list];
  const needle = search.toLowerCase();
  const has = (value: string) => value.toLowerCase().includes(needle);
  return list.filter((snippet) => has(snippet.name) || has(snippet.code) || snippet.tags.some(has));
}

/** What Run sends: the code and a carriage return, unless it already ends with one. */
export function snippetRunText(code: string): string {
  return code.endsWith("\r") ? code : `${code}\r`;
}
