// What the SFTP page shows, as plain functions: the host picker's list, the rows of a listing
// and their order, size and time texts, paths relative to the login folder, transfer rows.
import type { Host } from "../hosts/host";
import { isLocalHost } from "../hosts/host";
import { groupInOrder, naturalCompare, type HostGroup } from "../hosts/hostListModel";

/** One remote entry as sftp_list_dir answers it. */
export interface FileEntry {
  name: string;
  size: number;
  mtime: number;
  is_dir: boolean;
  permissions?: string;
  owner?: string;
}

export type SortField = "name" | "size" | "modified" | "permissions" | "owner";
export type SortDir = "asc" | "desc";

// ---- host picker -------------------------------------------------------------------------

function pickerKey(host: Host): string {
  return (host.label || host.address || "").trim().toLowerCase();
}

/** The SSH hosts in the picker's name order: "none" sorts ascending too, "desc" reverses. */
export function pickerOrder(hosts: readonly Host[], sort: string): Host[] {
  const ascending = hosts.filter((host) => !isLocalHost(host)).sort((a, b) => naturalCompare(pickerKey(a), pickerKey(b)));
  return sort === "desc" ? ascending.reverse() : ascending;
}

/** SSH hosts only, matched on label, address or user name, grouped; "none" sorts ascending. */
export function pickerGroups(
  hosts: readonly Host[],
  search: string,
  sort: string,
  ungrouped: string,
  ordered: readonly Host[] = pickerOrder(hosts, sort),
): HostGroup[] {
  const needle = search.toLowerCase();
  const passes = (host: Host) =>
    !isLocalHost(host) &&
    (!needle || [host.label ?? "", host.address ?? "", host.username ?? ""].some((s) => s.toLowerCase().includes(needle)));
  return groupInOrder(hosts, ordered, passes, ungrouped);
}

// ---- texts -------------------------------------------------------------------------------

const UNITS = ["B", "KB", "MB", "GB", "TB"];

/** "0 B", "512 B", "2 KB", "1.5 MB": whole B and KB, one decimal from MB on, at most TB. */
export function formatSize(bytes: number): string {
  if (!bytes || bytes <= 0) return "0 B";
  let unit = 0;
  while (unit < UNITS.length - 1 && bytes >= Math.pow(1024, unit + 1)) unit++;
  const digits = unit < 2 ? 0 : 1;
  const scale = Math.pow(10, digits);
  const value = Math.floor((bytes / Math.pow(1024, unit)) * scale + 0.5) / scale;
  return `${value} ${UNITS[unit]}`;
}

const two = (n: number) => String(n).padStart(2, "0");

/** Local time as 2024/3/5 09:07:02; "—" for no time. */
export function formatTime(mtime: number | null | undefined): string {
  if (!mtime) return "—";
  const d = new Date(mtime * 1000);
  return `${d.getFullYear()}/${d.getMonth() + 1}/${d.getDate()} ${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

export type FileKind = "dir" | "text" | "image" | "archive" | "code" | "file";

const KINDS: Record<string, FileKind> = {
  txt: "text",
  md: "text",
  log: "text",
  jpg: "image",
  png: "image",
  gif: "image",
  jpeg: "image",
  zip: "archive",
  tar: "archive",
  gz: "archive",
  js: "code",
  ts: "code",
  py: "code",
  sh: "code",
  json: "code",
};

export function fileKind(entry: Pick<FileEntry, "name" | "is_dir">): FileKind {
  if (entry.is_dir) return "dir";
  const dot = entry.name.lastIndexOf(".");
  const ext = (dot < 0 ? entry.name : entry.name.slice(dot + 1)).toLowerCase();
  return KINDS[ext] ?? "file";
}

// ---- paths -------------------------------------------------------------------------------

export function childPath(path: string, name: string): string {
  return path === "." ? name : `${path}/${name}`;
}

export function parentPath(path: string): string {
  const cut = path.lastIndexOf("/");
  return cut < 0 ? "." : path.slice(0, cut);
}

/** The path bar: home (or "/") at the login folder, else home and the path joined by one "/". */
export function pathBarText(home: string | null, path: string): string {
  if (path === ".") return home ?? "/";
  return `${(home ?? "").replace(/\/+$/, "")}/${path}`;
}

/** The last non-empty part of a local path split at "/" and "\"; "file" when none. */
export function localBaseName(path: string): string {
  const parts = path.split(/[/\\]/).filter((part) => part !== "");
  return parts.length ? parts[parts.length - 1] : "file";
}

/** The name offered by the save dialog: the last component only, without control characters. */
export function saveName(name: string): string {
  // eslint-disable-next-line no-control-regex
  const last = (name.split(/[/\\]/).pop() ?? "").replace(/[\u0000-\u001f\u007f-\u009f]/g, "");
  return last === "" || last === "." || last === ".." ? "download" : last;
}

// ---- rows ------------------------------------------------------------------------------

/** A subfolder's table starts with the ".." row; the login folder's does not. */
export function hasUpRow(path: string): boolean {
  return path !== "." && path !== "/" && path !== "";
}

/**
 * The names a Shift-click selects: every shown name from the anchor to the clicked one, both
 * included, in table order; only the clicked one when the anchor is not shown.
 */
export function rangeNames(shown: readonly string[], anchor: string | null, clicked: string): string[] {
  const to = shown.indexOf(clicked);
  const from = anchor === null ? -1 : shown.indexOf(anchor);
  if (to < 0) return [clicked];
  if (from < 0) return [clicked];
  return shown.slice(Math.min(from, to), Math.max(from, to) + 1);
}

// ---- transfers ---------------------------------------------------------------------------

export type Phase = "active" | "saving" | "done" | "error";

export interface TransferRow {
  id: string;
  type: string;
  fileName: string;
  phase: Phase;
  progress: number;
  transferred: number;
  total: number;
}

export interface ProgressPayload {
  sessionId: string;
  type: string;
  fileName?: string;
  transferredBytes: number;
  totalBytes: number;
  done: boolean;
}

export function rowId(type: string, fileName: string | undefined): string {
  return `xfer-${type}-${fileName || "file"}`;
}

/** The rows after one payload: a final one sets "saving" (download) or "done" (upload). */
export function applyProgress(rows: readonly TransferRow[], p: ProgressPayload): TransferRow[] {
  const id = rowId(p.type, p.fileName);
  const figures = {
    progress: (p.transferredBytes * 100) / Math.max(p.totalBytes, 1),
    transferred: p.transferredBytes,
    total: p.totalBytes,
  };
  const finalPhase: Phase | null = p.done ? (p.type === "download" ? "saving" : "done") : null;
  const at = rows.findIndex((r) => r.id === id);
  if (at < 0) {
    return [...rows, { id, type: p.type, fileName: p.fileName || "file", phase: finalPhase ?? "active", ...figures }];
  }
  const next = rows.slice();
  next[at] = { ...rows[at], ...figures, phase: finalPhase ?? rows[at].phase };
  return next;
}

export function setPhase(rows: readonly TransferRow[], id: string, phase: Phase, missing?: TransferRow): TransferRow[] {
  if (!rows.some((r) => r.id === id)) return missing ? [...rows, { ...missing, phase }] : rows.slice();
  return rows.map((r) => (r.id === id ? { ...r, phase } : r));
}
