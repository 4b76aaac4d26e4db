// Rules of the settings view's AI card that need no page.

/** Longest test failure shown; a longer text is cut there and ends with "…". */
export const AI_TEST_ERROR_LIMIT = 500;
/** How long "Saved" shows after a successful save. */
export const AI_SAVED_MS = 1500;
/** How long "OK" shows after a successful test. */
export const AI_TEST_OK_MS = 2000;

/** The failure text as shown: its first 500 characters (whole code points), then "…". */
export function cutTestError(text: string): string {
  const chars = Array.from(text);
  return chars.length > AI_TEST_ERROR_LIMIT ? chars.slice(0, AI_TEST_ERROR_LIMIT).join("") + "…" : text;
}
