// Whether an editor's save would undo a change another window made to the same host
// while the editor was open. The icon does not count: a terminal's OS detection sets it
// at any time, and the editor has no control for it.
import type { Host } from "./host";

export type StaleReason = "deleted" | "changed";

export type EditCheck = { ok: true; host: Host } | { ok: false; reason: StaleReason };

const COMPARED = ["label", "address", "port", "username", "method", "password", "keyPath", "group"] as const;

/** Absent and null mean the same: the store answers null where the page leaves a key out. */
const same = (a: unknown, b: unknown) => (a ?? null) === (b ?? null);

/**
 * Checks the record the editor built (`record`) for the host as it was when the editor
 * opened (`opened`) against the store's hosts as they are now. The record to save keeps
 * the store's icon unless the editor changed the icon itself (a Local host's guess).
 */
export function checkEdit(opened: Host, stored: readonly Host[], record: Host): EditCheck {
  const current = stored.find((host) => host.id === opened.id);
  if (!current) return { ok: false, reason: "deleted" };
  if (!COMPARED.every((key) => same(opened[key], current[key]))) return { ok: false, reason: "changed" };
  if (!same(record.icon, opened.icon)) return { ok: true, host: record };
  const host: Host = { ...record };
  if (current.icon) host.icon = current.icon;
  else delete host.icon;
  return { ok: true, host };
}
