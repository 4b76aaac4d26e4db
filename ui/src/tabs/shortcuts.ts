// Window-level tab keys: Cmd/Ctrl with a digit picks a tab, the primary modifier with
// F opens the active pane's search. The terminal's key rules let both through.

import { useEffect } from "react";
import { dispatchTabSearch } from "../lib/windowEvents";
import { hasPrimaryModifier, isMacPlatform } from "../terminal/platform";

type TabKeyEvent = Pick<KeyboardEvent, "key" | "metaKey" | "ctrlKey" | "shiftKey" | "altKey" | "preventDefault">;

/** Handles one key-down; `tabIds` in tab-bar order. */
export function handleTabShortcut(
  event: TabKeyEvent,
  tabIds: readonly string[],
  activate: (tabId: string) => void,
  mac: boolean = isMacPlatform(),
): void {
  if (!event.metaKey && !event.ctrlKey) return;
  if (/^[1-9]$/.test(event.key)) {
    event.preventDefault();
    const tabId = tabIds[Number(event.key) - 1];
    if (tabId !== undefined) activate(tabId);
    return;
  }
  if ((event.key === "f" || event.key === "F") && hasPrimaryModifier(event, mac)) {
    event.preventDefault();
    dispatchTabSearch();
  }
}

/** Keeps one window "keydown" listener, renewed whenever the tab list changes. */
export function useTabShortcuts(tabs: readonly { id: string }[], activate: (tabId: string) => void): void {
  useEffect(() => {
    const tabIds = tabs.map((tab) => tab.id);
    const onKeyDown = (event: KeyboardEvent) => handleTabShortcut(event, tabIds, activate);
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [tabs, activate]);
}
