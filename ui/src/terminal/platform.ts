// Platform test shared by the key rules, the shortcut table and the hints.

/** The page counts as macOS when the browser's platform text contains "mac". */
export function isMacPlatform(platform: string = globalThis.navigator?.platform ?? ""): boolean {
  return platform.toLowerCase().includes("mac");
}

export interface ModifierState {
  metaKey: boolean;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

/**
 * The primary modifier: Cmd without Ctrl on macOS; elsewhere Ctrl and Shift without
 * Meta (plain Ctrl+letter stays with the shell). Alt is not looked at.
 */
export function hasPrimaryModifier(event: ModifierState, mac: boolean): boolean {
  return mac ? event.metaKey && !event.ctrlKey : event.ctrlKey && event.shiftKey && !event.metaKey;
}
