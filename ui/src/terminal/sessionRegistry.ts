// Page-wide bookkeeping that hands a session and its terminal from one pane instance
// to the next one with the same id: a pane that moves in the layout is unmounted and
// mounted again at once, and must find its terminal and session where it left them.

import type { Terminal } from "@xterm/xterm";
import type { FitAddon } from "@xterm/addon-fit";
import type { SearchAddon } from "@xterm/addon-search";
import type { WebglAddon } from "@xterm/addon-webgl";
import { disposeTerminal } from "./createTerminal";

export interface CachedTerminal {
  term: Terminal;
  fitAddon: FitAddon;
  searchAddon: SearchAddon;
  webglAddon: WebglAddon | null;
}

/** How long a session and its terminal outlive the last pane that showed them. */
export const GRACE_MS = 800;

export const paneMountCounts = new Map<string, number>();
export const pendingCloseTimers = new Map<string, ReturnType<typeof setTimeout>>();
export const pendingDisposeTimers = new Map<string, ReturnType<typeof setTimeout>>();
export const terminalCache = new Map<string, CachedTerminal>();

export function mountedCount(id: string): number {
  return paneMountCounts.get(id) ?? 0;
}

export function cancelPendingTimers(id: string): void {
  const close = pendingCloseTimers.get(id);
  if (close !== undefined) clearTimeout(close);
  pendingCloseTimers.delete(id);
  const dispose = pendingDisposeTimers.get(id);
  if (dispose !== undefined) clearTimeout(dispose);
  pendingDisposeTimers.delete(id);
}

export function cancelPendingClose(id: string): void {
  const close = pendingCloseTimers.get(id);
  if (close !== undefined) clearTimeout(close);
  pendingCloseTimers.delete(id);
}

/** Counts one more mounted pane for `id` and stops its pending close and dispose. */
export function notePaneMounted(id: string): void {
  paneMountCounts.set(id, mountedCount(id) + 1);
  cancelPendingTimers(id);
}

export function notePaneUnmounted(id: string): void {
  const count = mountedCount(id) - 1;
  if (count > 0) paneMountCounts.set(id, count);
  else paneMountCounts.delete(id);
}

/**
 * After the grace period, unless a pane with `id` has mounted meanwhile: ends the
 * back-end session through `closeSession` and disposes of the cached terminal.
 */
export function scheduleRelease(id: string, entry: CachedTerminal, closeSession: () => void): void {
  cancelPendingTimers(id);
  pendingCloseTimers.set(
    id,
    setTimeout(() => {
      pendingCloseTimers.delete(id);
      if (mountedCount(id) === 0) closeSession();
    }, GRACE_MS),
  );
  pendingDisposeTimers.set(
    id,
    setTimeout(() => {
      pendingDisposeTimers.delete(id);
      if (mountedCount(id) !== 0) return;
      if (terminalCache.get(id) === entry) terminalCache.delete(id);
      disposeTerminal(entry);
    }, GRACE_MS),
  );
}

/**
 * The SSH connect in flight for a session id. A pane instance that mounts while an
 * earlier instance's connect for the same id still waits lets that one finish (and
 * close what it opened) before it connects itself.
 */
export const connectsInFlight = new Map<string, Promise<void>>();
