// Links in terminal output (OSC 8 hyperlinks). The terminal library's own handler asks
// with a synchronous confirm(), which the page's native confirmation is not: its
// answer would be ignored. This handler awaits the native answer and hands http and
// https links to the system browser through the opener; other schemes are not opened.

import type { ILinkHandler } from "@xterm/xterm";
import { askConfirm, invoke } from "../lib/bridge";

/** The link as an http or https URL, or null when it is anything else. */
export function openableLink(text: string): string | null {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  return url.protocol === "http:" || url.protocol === "https:" ? url.href : null;
}

/** Asks the user, then opens the link in the system browser. */
export async function openTerminalLink(text: string): Promise<void> {
  const url = openableLink(text);
  if (!url) return;
  const question = `Do you want to navigate to ${url}?\n\nWARNING: This link could potentially be dangerous`;
  if (!(await askConfirm(question))) return;
  await invoke("plugin:opener|open_url", { url });
}

export const terminalLinkHandler: ILinkHandler = {
  activate: (_event, text) => {
    openTerminalLink(text).catch((error) => console.error("Failed to open link:", error));
  },
};
