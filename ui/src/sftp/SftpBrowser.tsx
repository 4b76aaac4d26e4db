// The file browser of one open SFTP session: listing with retries, navigation below the login
// folder, sorting, filtering, selection, downloads, uploads and the transfers panel.
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import {
  ArrowDown,
  ArrowUp,
  ArrowUpDown,
  Download,
  Eye,
  EyeOff,
  File,
  FileArchive,
  FileCode,
  FileImage,
  FileText,
  FolderOpen,
  Home,
  Loader2,
  RefreshCw,
  Upload,
} from "lucide-react";
import clsx from "clsx";
import { useLanguage } from "../i18n/useLanguage";
import { invoke, openDialog, saveDialog } from "../lib/bridge";
import {
  childPath,
  fileKind,
  formatSize,
  formatTime,
  localBaseName,
  parentPath,
  pathBarText,
  rowId,
  saveName,
  visibleRows,
  type FileEntry,
  type FileKind,
  type Row,
  type SortDir,
  type SortField,
} from "./sftpModel";
import { useTransferRows } from "./useTransferRows";
import { TransferPanel } from "./TransferPanel";

const FIRST_LISTING_DELAY_MS = 500;
const RETRY_DELAY_MS = 1500;
const MAX_RETRIES = 2;

const KIND_ICON: Record<FileKind, { Icon: typeof File; colour: string }> = {
  dir: { Icon: FolderOpen, colour: "text-mk-yellow" },
  text: { Icon: FileText, colour: "text-mk-blue" },
  image: { Icon: FileImage, colour: "text-mk-green" },
  archive: { Icon: FileArchive, colour: "text-mk-yellow" },
  code: { Icon: FileCode, colour: "text-mk-mauve" },
  file: { Icon: File, colour: "text-mk-subtext" },
};

function errorText(error: unknown): string {
  return typeof error === "string" ? error : error instanceof Error ? error.message : String(error);
}

const isNotConnected = (text: string) => text.toLowerCase().includes("not connected");
const isNoSuchFile = (text: string) => text.toLowerCase().includes("no such file");

const iconButton = "flex h-7 w-7 items-center justify-center rounded-md text-mk-subtext hover:bg-mk-surface0 hover:text-white";

export function SftpBrowser({ sessionId }: { sessionId: string }) {
  const { t } = useLanguage();
  const [path, setPath] = useState(".");
  const [entries, setEntries] = useState<Row[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [uploadError, setUploadError] = useState<string | null>(null);
  const [home, setHome] = useState<string | null>(null);
  const [showHidden, setShowHidden] = useState(false);
  const [filter, setFilter] = useState("");
  const [sortField, setSortField] = useState<SortField>("name");
  const [sortDir, setSortDir] = useState<SortDir>("asc");
  const [selection, setSelection] = useState<Set<string>>(new Set());
  const transfers = useTransferRows(sessionId);

  const latest = useRef(0); // the newest listing request; older answers are dropped
  const retries = useRef(0);
  const retryTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      if (retryTimer.current) clearTimeout(retryTimer.current);
    };
  }, []);

  const list = useCallback(
    async (target: string) => {
      const request = ++latest.current;
      if (retryTimer.current) clearTimeout(retryTimer.current);
      retryTimer.current = null;
      setLoading(true);
      setError(null);
      try {
        const answer = await invoke<FileEntry[] | null>("sftp_list_dir", { id: sessionId, path: target });
        if (!mounted.current || request !== latest.current) return;
        retries.current = 0;
        setEntries((answer ?? []).map((entry) => ({ ...entry, path: childPath(target, entry.name) })));
        setLoading(false);
        if (target === ".") {
          invoke<string>("sftp_canonicalize", { id: sessionId, path: "." })
            .then((h) => mounted.current && setHome(h || "/"))
            .catch(() => mounted.current && setHome("/"));
        }
      } catch (e) {
        if (!mounted.current || request !== latest.current) return;
        const text = errorText(e);
        if (isNotConnected(text) && retries.current < MAX_RETRIES) {
          retries.current += 1;
          retryTimer.current = setTimeout(() => {
            retryTimer.current = null;
            void list(target);
          }, RETRY_DELAY_MS);
          return;
        }
        setError(text);
        setEntries([]);
        setLoading(false);
      }
    },
    [sessionId],
  );

  const firstListing = useRef(true);
  useEffect(() => {
    if (firstListing.current) {
      firstListing.current = false;
      const timer = setTimeout(() => void list(path), FIRST_LISTING_DELAY_MS);
      return () => clearTimeout(timer);
    }
    void list(path);
    return undefined;
  }, [path, list]);

  const go = (next: string) => {
    setUploadError(null);
    setPath(next);
  };

  const rows = useMemo(
    () => visibleRows(entries, { path, showHidden, filter, sortField, sortDir }),
    [entries, path, showHidden, filter, sortField, sortDir],
  );
  const shownCount = rows.filter((r) => !r.up).length;
  const hiddenInListing = entries.some((e) => e.name.startsWith("."));

  const download = async (row: Row) => {
    if (row.is_dir) return;
    const target = await saveDialog({ defaultPath: saveName(row.name) });
    if (!target) return;
    const id = rowId("download", row.name);
    const fresh = { id, type: "download", fileName: row.name, phase: "active" as const, progress: 0, transferred: 0, total: row.size };
    transfers.startRow(fresh);
    try {
      await invoke("sftp_download", { id: sessionId, remotePath: row.path, localPath: target });
      transfers.finishRow(id, "done");
    } catch (e) {
      setError(errorText(e));
      transfers.finishRow(id, "error", fresh);
    }
  };

  const downloadSelected = () => {
    for (const row of rows) {
      if (!row.up && !row.is_dir && selection.has(row.name)) void download(row);
    }
  };

  const upload = async () => {
    const chosen = await openDialog({ multiple: true, directory: false });
    if (!chosen) return;
    const paths = Array.isArray(chosen) ? chosen : [chosen];
    setUploadError(null);
    for (const local of paths) {
      try {
        await invoke("sftp_upload_from_path", {
          id: sessionId,
          localPath: local,
          remotePath: childPath(path, localBaseName(local)),
        });
      } catch (e) {
        const text = errorText(e);
        setError(text);
        setUploadError(text); // stays after the relisting below clears the listing's error
      }
    }
    void list(path);
  };

  const clickRow = (event: MouseEvent, row: Row) => {
    if (event.ctrlKey || event.metaKey) {
      setSelection((old) => {
        const next = new Set(old);
        if (next.has(row.name)) next.delete(row.name);
        else next.add(row.name);
        return next;
      });
      return;
    }
    if (row.up) go(parentPath(path));
    else if (row.is_dir) go(childPath(path, row.name));
    else setSelection(new Set([row.name]));
  };

  const doubleClickRow = (row: Row) => {
    if (row.up) go(parentPath(path));
    else if (!row.is_dir) void download(row);
  };

  const sortBy = (field: SortField) => {
    if (field === sortField) setSortDir((d) => (d === "asc" ? "desc" : "asc"));
    else setSortField(field);
  };

  const header = (field: SortField, label: string, width: string) => (
    <th
      className="cursor-pointer px-3 py-2 text-left font-medium"
      style={{ width }}
      onClick={() => sortBy(field)}
      data-sort-column={field}
    >
      <span className="flex items-center gap-1">
        {label}
        {sortField === field ? (
          sortDir === "asc" ? (
            <ArrowUp size={12} />
          ) : (
            <ArrowDown size={12} />
          )
        ) : (
          <ArrowUpDown size={12} className="opacity-30" />
        )}
      </span>
    </th>
  );

  const shownError = error && !isNotConnected(error) && !isNoSuchFile(error) ? error : null;
  const extraUploadError = uploadError && uploadError !== shownError ? uploadError : null;

  return (
    <div className="flex h-full flex-col bg-mk-base text-mk-text" data-sftp-browser data-path={path}>
      <div className="truncate border-b border-mk-surface0 px-3 py-1 font-mono text-xs text-mk-subtext" title={pathBarText(home, path)} data-sftp-path-bar>
        {pathBarText(home, path)}
      </div>
      <div className="flex items-center gap-1 border-b border-mk-surface0 px-2 py-1">
        <button type="button" title={t.terminal.home} className={iconButton} onClick={() => go(".")} data-sftp-home>
          <Home size={14} />
        </button>
        <button type="button" className={iconButton} onClick={() => void list(path)} data-sftp-refresh>
          <RefreshCw size={14} className={clsx(loading && "animate-spin")} />
        </button>
        <button type="button" title={t.terminal.upload} className={iconButton} onClick={() => void upload()} data-sftp-upload>
          <Upload size={14} />
        </button>
        <input
          value={filter}
          onChange={(e) => setFilter(e.target.value)}
          placeholder={t.terminal.searchPlaceholder}
          className="ml-1 h-7 w-full max-w-[140px] rounded-md border border-mk-surface0 bg-mk-mantle px-2 text-xs outline-none focus:border-mk-blue"
          data-sftp-filter
        />
        <div className="flex-1" />
        <span className="px-2 text-xs text-mk-subtext" data-sftp-counter>
          {shownCount} {t.terminal.items}
          {selection.size > 0 && `, ${selection.size} ${t.terminal.selected}`}
        </span>
        <button type="button" title={t.terminal.download} className={iconButton} onClick={downloadSelected} data-sftp-download>
          <Download size={14} />
        </button>
        <button
          type="button"
          title={showHidden ? t.terminal.hideHiddenFiles : t.terminal.showHiddenFiles}
          className={clsx(iconButton, showHidden && "bg-mk-surface1 text-mk-green")}
          onClick={() => setShowHidden((s) => !s)}
          data-sftp-hidden={showHidden ? "on" : "off"}
        >
          {showHidden ? <Eye size={14} /> : <EyeOff size={14} />}
        </button>
      </div>
      <div className="min-h-0 flex-1 overflow-auto">
        {(shownError || extraUploadError) && (
          <div className="px-3 py-1 text-xs text-mk-red" data-sftp-error>
            {t.terminal.error}: {shownError ?? extraUploadError}
          </div>
        )}
        {error && isNotConnected(error) ? (
          <div className="flex h-full flex-col items-center justify-center gap-3 text-sm text-mk-subtext" data-sftp-not-connected>
            {t.terminal.notConnectedHint}
            <button type="button" className="rounded-md bg-mk-surface0 px-3 py-1 text-white hover:bg-mk-surface1" onClick={() => void list(path)}>
              {t.terminal.retry}
            </button>
          </div>
        ) : loading ? (
          <div className="flex h-full items-center justify-center gap-2 text-sm text-mk-subtext" data-sftp-loading>
            <Loader2 size={16} className="animate-spin" />
            {t.terminal.loading}
          </div>
        ) : (
          <>
            <table className="w-full table-fixed text-xs">
              <thead className="sticky top-0 bg-mk-mantle text-mk-subtext">
                <tr>
                  {header("name", t.terminal.name, "32%")}
                  {header("size", t.terminal.size, "12%")}
                  {header("modified", t.terminal.modified, "20%")}
                  {header("permissions", t.terminal.permissions, "18%")}
                  {header("owner", t.terminal.owner, "18%")}
                </tr>
              </thead>
              <tbody>
                {rows.map((row) => {
                  const { Icon, colour } = KIND_ICON[fileKind(row)];
                  return (
                    <tr
                      key={row.up ? ".." : row.name}
                      className={clsx("cursor-default hover:bg-mk-surface0/40", selection.has(row.name) && "bg-mk-surface0/70")}
                      onClick={(e) => clickRow(e, row)}
                      onDoubleClick={() => doubleClickRow(row)}
                      data-sftp-row={row.name}
                      data-selected={selection.has(row.name) ? "true" : undefined}
                    >
                      <td className="truncate px-3 py-1">
                        <span className="flex items-center gap-2">
                          <Icon size={14} className={clsx("shrink-0", colour)} />
                          <span className="truncate">{row.name}</span>
                        </span>
                      </td>
                      <td className="px-3 py-1" data-cell="size">{row.is_dir ? "—" : formatSize(row.size)}</td>
                      <td className="px-3 py-1" data-cell="modified">{row.up ? "—" : formatTime(row.mtime)}</td>
                      <td className="px-3 py-1 font-mono" data-cell="permissions">{row.up ? "—" : row.permissions ?? "—"}</td>
                      <td className="truncate px-3 py-1" data-cell="owner">{row.up ? "—" : row.owner ?? "—"}</td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
            {rows.length === 0 && (
              <div className="py-6 text-center text-sm text-mk-overlay" data-sftp-empty>
                {t.terminal.empty}
                {!showHidden && hiddenInListing && <div className="mt-1 text-xs">{t.terminal.showHiddenFiles}</div>}
              </div>
            )}
          </>
        )}
      </div>
      <TransferPanel rows={transfers.rows} onClose={transfers.clear} />
    </div>
  );
}
