// Helpers for dictionary texts: placeholder filling and lookups with a fallback.

/**
 * Replaces the first occurrence of `placeholder` in `text` with `value`, taken
 * literally (a "$&" in a group name stays "$&").
 */
export function fillPlaceholder(text: string, placeholder: string, value: string): string {
  return text.replace(placeholder, () => value);
}

/** The text under `key` in `section`, or `fallback` when the section has none. */
export function textOr(section: object, key: string, fallback: string): string {
  const text = (section as Record<string, unknown>)[key];
  return typeof text === "string" ? text : fallback;
}
