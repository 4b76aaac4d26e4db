// Terminal output into xterm in pieces. xterm parses each write without pausing and
// yields to the page only between writes, so a long text is handed over in pieces:
// keys, other panes and replies then wait for one piece at most, not for the whole text.

import type { Terminal } from "@xterm/xterm";

/** The longest piece, in UTF-16 code units. */
export const OUTPUT_PIECE = 32 * 1024;

/** `text` cut into pieces of at most `size` units, never between the halves of a surrogate pair. */
export function outputPieces(text: string, size = OUTPUT_PIECE): string[] {
  if (text.length <= size) return [text];
  const pieces: string[] = [];
  let start = 0;
  while (start < text.length) {
    let end = Math.min(start + size, text.length);
    const last = text.charCodeAt(end - 1);
    if (end < text.length && end - start > 1 && last >= 0xd800 && last <= 0xdbff) end -= 1;
    pieces.push(text.slice(start, end));
    start = end;
  }
  return pieces;
}

/** Writes `text` in pieces; `parsed` runs once xterm has parsed the last of them. */
export function writeOutput(term: Pick<Terminal, "write">, text: string, parsed?: () => void): void {
  const pieces = outputPieces(text);
  pieces.forEach((piece, i) => term.write(piece, i === pieces.length - 1 ? parsed : undefined));
}
