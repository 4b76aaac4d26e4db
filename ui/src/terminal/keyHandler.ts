// The custom key-event handler installed on every terminal: block selection, word
// jumps and the key rules. It answers whether the terminal should handle the key.

import type { Terminal } from "@xterm/xterm";
import { isBlockSelectionKey, matchKeyRule, wordJumpSequence, type KeyRuleAction } from "./keyRules";
import { isMacPlatform } from "./platform";
import { extendBlockSelection } from "./selection";

export interface KeyHandlerCallbacks {
  onReconnect(): void;
  onSearch(): void;
  onSplitVertical(): void;
  onSplitHorizontal(): void;
  onSendData(data: string): void;
  onFontSizeChange(step: 1 | -1): void;
  onResetFontSize(): void;
}

export function createKeyHandler(
  term: Terminal,
  callbacks: KeyHandlerCallbacks,
  mac: boolean = isMacPlatform(),
): (event: KeyboardEvent) => boolean {
  const actions: Record<KeyRuleAction, () => void> = {
    clear: () => term.clear(),
    fontSizeUp: () => callbacks.onFontSizeChange(1),
    fontSizeDown: () => callbacks.onFontSizeChange(-1),
    fontSizeReset: () => callbacks.onResetFontSize(),
    reconnect: () => callbacks.onReconnect(),
    search: () => callbacks.onSearch(),
    splitHorizontal: () => callbacks.onSplitHorizontal(),
    splitVertical: () => callbacks.onSplitVertical(),
    selectAll: () => term.selectAll(),
    switchTab: () => undefined,
  };

  return (event) => {
    if (isBlockSelectionKey(event)) {
      event.preventDefault();
      extendBlockSelection(term, event.key as "ArrowUp" | "ArrowDown" | "ArrowLeft" | "ArrowRight");
      return false;
    }
    const jump = wordJumpSequence(event);
    if (jump) {
      event.preventDefault();
      callbacks.onSendData(jump);
      return false;
    }
    const rule = matchKeyRule(event, mac);
    if (!rule) return true;
    if (rule.preventDefault) event.preventDefault();
    actions[rule.action]();
    return false;
  };
}
