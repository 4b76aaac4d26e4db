// Input typed into a pane of a broadcasting tab goes to every pane of that tab.

import { invoke } from "../lib/bridge";
import { isLocalHost } from "../hosts/host";
import { tabPaneIds, type Tab } from "./tab";

/** Writes `data` to every pane in leaf order, unawaited; a pane without a session misses it. */
export function broadcastToTab(tab: Tab, data: string): void {
  const command = isLocalHost(tab.host) ? "write_pty" : "write_ssh";
  for (const id of tabPaneIds(tab)) {
    invoke(command, { id, data }).catch(() => undefined);
  }
}
