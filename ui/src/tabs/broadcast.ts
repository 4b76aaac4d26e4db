// Input typed into a pane of a broadcasting tab goes to every pane of that tab.

import { transportFor } from "../terminal/transport";
import { tabPaneIds, type Tab } from "./tab";

/** Writes `data` to every pane in leaf order, unawaited; a pane without a session misses it. */
export function broadcastToTab(tab: Tab, data: string): void {
  const transport = transportFor(tab.host);
  for (const id of tabPaneIds(tab)) {
    transport.write(id, data).catch(() => undefined);
  }
}
