// The pane's own count of search matches, alongside the search add-on's.

import type { CellPos } from "./selection";

/** Non-overlapping, case-insensitive occurrences of `text` in rows trimmed at the right. */
export function scanMatches(rows: readonly string[], text: string): CellPos[] {
  const needle = text.toLowerCase();
  if (!needle) return [];
  const matches: CellPos[] = [];
  rows.forEach((rowTextValue, row) => {
    const haystack = rowTextValue.trimEnd().toLowerCase();
    let from = 0;
    for (;;) {
      const col = haystack.indexOf(needle, from);
      if (col < 0) break;
      matches.push({ row, col });
      from = col + Math.max(1, needle.length);
    }
  });
  return matches;
}

/**
 * 1 + the index of the match on the selection's start row nearest its start column
 * (the first on a tie), or 0 when there is none.
 */
export function currentMatchNumber(matches: readonly CellPos[], selectionStart: CellPos | null): number {
  if (!selectionStart) return 0;
  let best = -1;
  let bestDistance = Infinity;
  matches.forEach((match, index) => {
    if (match.row !== selectionStart.row) return;
    const distance = Math.abs(match.col - selectionStart.col);
    if (distance < bestDistance) {
      best = index;
      bestDistance = distance;
    }
  });
  return best + 1;
}

export const SEARCH_DECORATIONS = {
  matchBackground: "#6b5b00",
  matchBorder: "#8b6914",
  matchOverviewRuler: "#8b6914",
  activeMatchBackground: "#f59e0b",
  activeMatchBorder: "#fbbf24",
  activeMatchColorOverviewRuler: "#f59e0b",
} as const;
