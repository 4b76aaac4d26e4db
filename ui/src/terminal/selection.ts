// Keyboard selection in a terminal buffer: the block selection of the key handler and
// the Shift selection a pane runs while the terminal does not have the focus.

import type { Terminal } from "@xterm/xterm";

export interface CellPos {
  row: number;
  col: number;
}

export interface SelectionEnds {
  anchor: CellPos;
  head: CellPos;
}

type Arrow = "ArrowUp" | "ArrowDown" | "ArrowLeft" | "ArrowRight";

/** The cursor as an absolute buffer position (row 0 is the first scroll-back row). */
export function cursorPosition(term: Terminal): CellPos {
  const buffer = term.buffer.active;
  return { row: buffer.baseY + buffer.cursorY, col: buffer.cursorX };
}

/** Moves a block-selection head one cell or row; left and right wrap across rows. */
export function moveBlockHead(head: CellPos, key: Arrow, cols: number, lastRow: number): CellPos {
  switch (key) {
    case "ArrowLeft":
      return head.col - 1 < 0 ? { row: Math.max(0, head.row - 1), col: cols - 1 } : { ...head, col: head.col - 1 };
    case "ArrowRight":
      return head.col + 1 >= cols ? { row: Math.min(lastRow, head.row + 1), col: 0 } : { ...head, col: head.col + 1 };
    case "ArrowUp":
      return { ...head, row: Math.max(0, head.row - 1) };
    case "ArrowDown":
      return { ...head, row: Math.min(lastRow, head.row + 1) };
  }
}

const before = (a: CellPos, b: CellPos) => a.row < b.row || (a.row === b.row && a.col <= b.col);

/** Start and cell count of the run of cells from one end to the other, through line ends. */
export function blockSpan(ends: SelectionEnds, cols: number): { start: CellPos; length: number } {
  const [start, end] = before(ends.anchor, ends.head) ? [ends.anchor, ends.head] : [ends.head, ends.anchor];
  return { start, length: (end.row - start.row) * cols + (end.col - start.col) };
}

/** Scrolls so that an absolute row is visible: as the top line when above, the last when below. */
function revealRow(term: Terminal, row: number): void {
  const top = term.buffer.active.viewportY;
  if (row < top) term.scrollToLine(row);
  else if (row >= top + term.rows) term.scrollToLine(row - term.rows + 1);
}

/** Block selection kept per terminal; it lives as long as the terminal object. */
const blockSelections = new WeakMap<Terminal, SelectionEnds>();

/** Meta/Ctrl+Shift+arrow: grows or shrinks the run of cells between anchor and head. */
export function extendBlockSelection(term: Terminal, key: Arrow): void {
  let ends = blockSelections.get(term);
  if (!term.hasSelection() || !ends) {
    const cursor = cursorPosition(term);
    ends = { anchor: cursor, head: cursor };
  }
  const lastRow = Math.max(0, term.buffer.active.length - 1);
  ends = { anchor: ends.anchor, head: moveBlockHead(ends.head, key, term.cols, lastRow) };
  blockSelections.set(term, ends);
  const { start, length } = blockSpan(ends, term.cols);
  if (length > 0) {
    term.select(start.col, start.row, length);
    revealRow(term, ends.head.row);
  } else {
    term.clearSelection();
  }
}

// --- Shift selection -------------------------------------------------------------

/** Word separators used when the terminal's own option is empty. */
const FALLBACK_SEPARATORS = " ()[]{}'\"";

export function rowText(term: Terminal, row: number): string {
  return term.buffer.active.getLine(row)?.translateToString(false) ?? "";
}

function isSeparator(text: string, index: number, separators: string): boolean {
  if (index < 0 || index >= text.length) return true;
  const char = text[index];
  return separators.includes(char) || /\s/.test(char);
}

/** The head column moved to the start (left) or end (right) of the word it is in. */
export function wordBoundary(text: string, col: number, direction: "left" | "right", separators: string): number {
  let position = col;
  if (direction === "left") {
    while (!isSeparator(text, position - 1, separators)) position--;
    return position;
  }
  while (!isSeparator(text, position, separators)) position++;
  return Math.max(0, position - 1);
}

function selectOnRow(term: Terminal, ends: SelectionEnds): void {
  const from = Math.min(ends.anchor.col, ends.head.col);
  term.select(from, ends.head.row, Math.abs(ends.anchor.col - ends.head.col) + 1);
}

/** Selection state of one pane's Shift keys, set on first use and kept for the pane's life. */
export interface ShiftSelectionState {
  ends: SelectionEnds | null;
}

function initialEnds(term: Terminal): SelectionEnds {
  const range = term.getSelectionPosition();
  if (term.hasSelection() && range) {
    return { anchor: { row: range.start.y, col: range.start.x }, head: { row: range.end.y, col: range.end.x } };
  }
  const cursor = cursorPosition(term);
  return { anchor: cursor, head: { ...cursor } };
}

interface ShiftKeyEvent {
  key: string;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

/**
 * Applies one Shift selection key; answers whether it was one (the caller then
 * cancels the browser default).
 */
export function applyShiftSelection(term: Terminal, state: ShiftSelectionState, event: ShiftKeyEvent): boolean {
  if (!event.shiftKey) return false;
  const horizontal = event.key === "ArrowLeft" || event.key === "ArrowRight";
  const vertical = event.key === "ArrowUp" || event.key === "ArrowDown";
  if (!horizontal && !vertical) return false;
  const isLineStep = horizontal && !event.metaKey && !event.altKey;
  const isRowStep = vertical && !event.metaKey;
  const isWordStep = horizontal && event.altKey;
  const isLineEdge = horizontal && event.metaKey && !event.altKey;
  if (!isLineStep && !isRowStep && !isWordStep && !isLineEdge) return false;

  state.ends ??= initialEnds(term);
  const ends = state.ends;
  const left = event.key === "ArrowLeft";
  try {
    if (isLineStep) {
      const text = rowText(term, ends.head.row);
      const limit = (text.length || term.cols) - 1;
      ends.head.col = left ? Math.max(0, ends.head.col - 1) : Math.min(limit, ends.head.col + 1);
      selectOnRow(term, ends);
    } else if (isRowStep) {
      const lastRow = Math.max(0, term.buffer.active.length - 1);
      ends.head.row = event.key === "ArrowUp" ? Math.max(0, ends.head.row - 1) : Math.min(lastRow, ends.head.row + 1);
      term.selectLines(Math.min(ends.anchor.row, ends.head.row), Math.max(ends.anchor.row, ends.head.row));
    } else if (isWordStep) {
      const option = term.options.wordSeparator;
      const separators = option ? option : FALLBACK_SEPARATORS;
      ends.head.col = wordBoundary(rowText(term, ends.head.row), ends.head.col, left ? "left" : "right", separators);
      selectOnRow(term, ends);
    } else {
      const cursor = cursorPosition(term);
      if (left) {
        if (cursor.col > 0) term.select(0, cursor.row, cursor.col);
      } else {
        const end = rowText(term, cursor.row).length || term.cols;
        if (end - cursor.col > 0) term.select(cursor.col, cursor.row, end - cursor.col);
      }
    }
  } catch {
    // A selection outside the buffer is simply not made.
  }
  return true;
}
