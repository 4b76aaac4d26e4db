// The ordered key rules of a terminal: which key-downs the page takes from the shell.

import { hasPrimaryModifier, type ModifierState } from "./platform";

export interface KeyLike extends ModifierState {
  type: string;
  key: string;
}

export type KeyRuleAction =
  | "clear"
  | "fontSizeUp"
  | "fontSizeDown"
  | "fontSizeReset"
  | "reconnect"
  | "search"
  | "splitHorizontal"
  | "splitVertical"
  | "selectAll"
  | "switchTab";

interface KeyRule {
  action: KeyRuleAction;
  matches(event: KeyLike, key: string, mac: boolean): boolean;
  /** False only for the tab-switch keys, which must reach the window untouched. */
  preventDefault: boolean;
}

const primary = hasPrimaryModifier;
const metaOrCtrl = (e: KeyLike) => e.metaKey || e.ctrlKey;

/** First match wins; `key` is the event's key with letters in lower case. */
export const terminalKeyRules: readonly KeyRule[] = [
  { action: "clear", preventDefault: true, matches: (e, k, mac) => primary(e, mac) && k === "k" },
  { action: "fontSizeUp", preventDefault: true, matches: (e, k, mac) => primary(e, mac) && (k === "=" || k === "+") },
  { action: "fontSizeDown", preventDefault: true, matches: (e, k, mac) => primary(e, mac) && k === "-" },
  { action: "fontSizeReset", preventDefault: true, matches: (e, k, mac) => primary(e, mac) && k === "0" },
  {
    action: "reconnect",
    preventDefault: true,
    matches: (e, k) =>
      k === "r" && ((e.metaKey && !e.ctrlKey && !e.shiftKey) || (e.ctrlKey && e.shiftKey && !e.metaKey)),
  },
  { action: "search", preventDefault: true, matches: (e, k, mac) => primary(e, mac) && k === "f" },
  { action: "splitHorizontal", preventDefault: true, matches: (e, k) => k === "d" && e.shiftKey && metaOrCtrl(e) },
  { action: "splitVertical", preventDefault: true, matches: (e, k) => k === "d" && e.metaKey && !e.shiftKey },
  { action: "splitVertical", preventDefault: true, matches: (e, k) => k === "\\" && !e.shiftKey && metaOrCtrl(e) },
  { action: "selectAll", preventDefault: true, matches: (e, k, mac) => primary(e, mac) && k === "a" },
  { action: "switchTab", preventDefault: false, matches: (e, k) => metaOrCtrl(e) && /^[1-9]$/.test(k) },
];

/** The rule a key event matches, or null; key-up and key-press events never match. */
export function matchKeyRule(event: KeyLike, mac: boolean): KeyRule | null {
  if (event.type !== "keydown") return null;
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  return terminalKeyRules.find((rule) => rule.matches(event, key, mac)) ?? null;
}

const ARROWS = new Set(["ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight"]);

/** Meta or Ctrl with Shift and an arrow: grows the block selection. */
export function isBlockSelectionKey(event: KeyLike): boolean {
  return event.type === "keydown" && metaOrCtrl(event) && event.shiftKey && ARROWS.has(event.key);
}

/** The bytes a word jump sends (Alt with Left or Right alone), or null. */
export function wordJumpSequence(event: KeyLike): string | null {
  if (event.type !== "keydown" || !event.altKey || event.metaKey || event.ctrlKey || event.shiftKey) return null;
  if (event.key === "ArrowLeft") return "\x1bb";
  if (event.key === "ArrowRight") return "\x1bf";
  return null;
}
