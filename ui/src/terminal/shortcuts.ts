// The terminal shortcut table shown by the settings view.

export interface TerminalShortcut {
  keys: string;
  /** Shown instead of `keys` outside macOS when present. */
  keysWin?: string;
  descriptionKey: string;
}

export const terminalShortcuts: readonly TerminalShortcut[] = [
  { keys: "Command+K", keysWin: "Ctrl+Shift+K", descriptionKey: "clearScreen" },
  { keys: "Command++", keysWin: "Ctrl+Shift++", descriptionKey: "fontSizeUp" },
  { keys: "Command+-", keysWin: "Ctrl+Shift+-", descriptionKey: "fontSizeDown" },
  { keys: "Command+0", keysWin: "Ctrl+Shift+0", descriptionKey: "fontSizeReset" },
  { keys: "Command+F", keysWin: "Ctrl+Shift+F", descriptionKey: "search" },
  { keys: "Control+R", descriptionKey: "reverseSearch" },
  { keys: "Command+R", keysWin: "Ctrl+Shift+R", descriptionKey: "reconnect" },
  { keys: "Command+N", keysWin: "Ctrl+N", descriptionKey: "newWindow" },
  { keys: "Enter / Shift+Enter / Escape", descriptionKey: "searchBoxKeys" },
  { keys: "Command+D", keysWin: "Ctrl+\\", descriptionKey: "splitVertical" },
  { keys: "Command+Shift+D", descriptionKey: "splitHorizontal" },
  { keys: "Command+\\", descriptionKey: "splitVerticalAlt" },
  { keys: "Control+D", descriptionKey: "disconnectOrClose" },
  { keys: "Command+A", keysWin: "Ctrl+Shift+A", descriptionKey: "selectAll" },
  { keys: "Command+Shift+↑↓←→", descriptionKey: "selectExpandBlock" },
  { keys: "Shift+↑↓←→", descriptionKey: "selectExpandLine" },
  { keys: "Shift+Option+← / →", keysWin: "Shift+Alt+← / →", descriptionKey: "selectExpandWord" },
  { keys: "Option+← / Option+→", keysWin: "Alt+← / Alt+→", descriptionKey: "wordJump" },
  { keys: "Command+1–9", descriptionKey: "switchTab" },
  { keys: "Command+Shift+I", descriptionKey: "broadcastInput" },
];

/**
 * The key column of a row: `keys` on macOS; elsewhere `keysWin`, or `keys` with the
 * whole words Command and Option (any case) turned into Ctrl and Alt.
 */
export function shortcutKeysLabel(shortcut: TerminalShortcut, mac: boolean): string {
  if (mac) return shortcut.keys;
  if (shortcut.keysWin) return shortcut.keysWin;
  return shortcut.keys.replace(/\bcommand\b/gi, "Ctrl").replace(/\boption\b/gi, "Alt");
}

/** The row's description from the `settings.shortcuts` texts, or its key when absent. */
export function shortcutDescription(shortcut: TerminalShortcut, texts: Record<string, string> | undefined): string {
  return texts?.[shortcut.descriptionKey] ?? shortcut.descriptionKey;
}
