// The file browser of one open SFTP session: listing with retries, navigation below the login
// folder, sorting, filtering, selection, downloads, uploads and the transfers panel.
import { useCallback, useEffect, useMemo, useReducer, useRef, useState, type MouseEvent } from "react";
import { Download, Eye, EyeOff, Home, Loader2, RefreshCw, Upload } from "lucide-react";
import clsx from "clsx";
import { useLanguage } from "../i18n/useLanguage";
import { invoke, openDialog, saveDialog } from "../lib/bridge";
import {
  childPath,
  hasUpRow,
  localBaseName,
  parentPath,
  pathBarText,
  rangeNames,
  rowId,
  saveName,
  type FileEntry,
  type SortDir,
  type SortField,
} from "./sftpModel";
import { ListingIndex } from "./listingIndex";
import { FileTable, type TableRow } from "./FileTable";
import { useTransferRows } from "./useTransferRows";
import { TransferPanel } from "./TransferPanel";

const FIRST_LISTING_DELAY_MS = 500;
// A new listing larger than this shows its first rows before it is sorted as a whole (sorting
// 100,000 names takes a few hundred milliseconds); the whole order follows after a frame.
const EARLY_ROWS_FROM = 5000;
const EARLY_ROWS = 128;
const RETRY_DELAY_MS = 1500;
const MAX_RETRIES = 2;

/** The last listing: the folder it lists (paths of its entries are relative to it) and its entries. */
interface Listing {
  path: string;
  index: ListingIndex;
}

const emptyListing = (path: string): Listing => ({ path, index: new ListingIndex([]) });

function errorText(error: unknown): string {
  return typeof error === "string" ? error : error instanceof Error ? error.message : String(error);
}

const isNotConnected = (text: string) => text.toLowerCase().includes("not connected");
const isNoSuchFile = (text: string) => text.toLowerCase().includes("no such file");
/** The back end's fixed text for a server without SFTP, which the error line words in the page's language. */
const SFTP_REFUSED = "The server refused the SFTP subsystem";

const iconButton = "flex h-7 w-7 items-center justify-center rounded-md text-mk-subtext hover:bg-mk-surface0 hover:text-white";

export function SftpBrowser({ sessionId }: { sessionId: string }) {
  const { t } = useLanguage();
  const [path, setPath] = useState(".");
  const [listing, setListing] = useState<Listing>(() => emptyListing("."));
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [uploadError, setUploadError] = useState<string | null>(null);
  const [home, setHome] = useState<string | null>(null);
  const [showHidden, setShowHidden] = useState(false);
  const [filter, setFilter] = useState("");
  const [sortField, setSortField] = useState<SortField>("name");
  const [sortDir, setSortDir] = useState<SortDir>("asc");
  const [selection, setSelection] = useState<ReadonlySet<string>>(() => new Set());
  const anchor = useRef<string | null>(null); // where a Shift-click range starts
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
        setListing({ path: target, index: new ListingIndex(answer ?? []) });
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
        setListing(emptyListing(target));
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

  const pathRef = useRef(path);
  pathRef.current = path;
  const go = (next: string) => {
    setUploadError(null);
    setPath(next);
  };

  // Sorted once per listing and sort choice; filtered once per keystroke or hidden-file switch.
  const { index } = listing;
  const entries = index.entries;
  const [, wholeOrderReady] = useReducer((n: number) => n + 1, 0);
  const early = index.entries.length >= EARLY_ROWS_FROM && !filter.trim() && !index.sorted();
  useEffect(() => {
    if (!early) return undefined;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => {
        index.order(sortField, sortDir);
        wholeOrderReady();
      }, 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [early, index, sortField, sortDir]);
  const shown = useMemo(
    () =>
      early
        ? index.head(sortField, sortDir, showHidden, EARLY_ROWS)
        : index.shown(index.order(sortField, sortDir), showHidden, filter),
    [early, index, sortField, sortDir, showHidden, filter],
  );
  const shownCount = early ? index.countShown(showHidden) : shown.length;
  const upRow = hasUpRow(path);
  const hiddenInListing = useMemo(() => entries.some((e) => e.name.startsWith(".")), [entries]);
  const listingPath = listing.path;
  const latestRows = useRef({ entries, shown, listingPath });
  latestRows.current = { entries, shown, listingPath };

  const download = async (entry: FileEntry, remotePath: string) => {
    if (entry.is_dir) return;
    const target = await saveDialog({ defaultPath: saveName(entry.name) });
    if (!target) return;
    const id = rowId("download", entry.name);
    const fresh = { id, type: "download", fileName: entry.name, phase: "active" as const, progress: 0, transferred: 0, total: entry.size };
    transfers.startRow(fresh);
    try {
      await invoke("sftp_download", { id: sessionId, remotePath, localPath: target });
      transfers.finishRow(id, "done");
    } catch (e) {
      setError(errorText(e));
      transfers.finishRow(id, "error", fresh);
    }
  };

  const downloadRef = useRef(download);
  downloadRef.current = download;

  const downloadSelected = () => {
    if (selection.size === 0) return;
    for (const i of shown) {
      const entry = entries[i];
      if (!entry.is_dir && selection.has(entry.name)) void download(entry, childPath(listingPath, entry.name));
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

  // Stable across renders (the table's rows are memoised); they read the latest rows through a ref.
  const clickRow = useCallback((event: MouseEvent, { entry, up }: TableRow) => {
    const name = entry.name;
    if (event.shiftKey && !up) {
      const { entries: all, shown: order } = latestRows.current;
      const range = rangeNames(Array.from(order, (i) => all[i].name), anchor.current, name);
      const keep = event.ctrlKey || event.metaKey;
      setSelection((old) => new Set(keep ? [...old, ...range] : range));
      return;
    }
    anchor.current = name;
    if (event.ctrlKey || event.metaKey) {
      setSelection((old) => {
        const next = new Set(old);
        if (next.has(name)) next.delete(name);
        else next.add(name);
        return next;
      });
      return;
    }
    if (up) go(parentPath(pathRef.current));
    else if (entry.is_dir) go(childPath(pathRef.current, name));
    else setSelection(new Set([name]));
  }, []);

  const doubleClickRow = useCallback(({ entry, up }: TableRow) => {
    if (up) go(parentPath(pathRef.current));
    else if (!entry.is_dir) void downloadRef.current(entry, childPath(latestRows.current.listingPath, entry.name));
  }, []);

  const sortBy = (field: SortField) => {
    if (field === sortField) setSortDir((d) => (d === "asc" ? "desc" : "asc"));
    else setSortField(field);
  };

  const shownError = error && !isNotConnected(error) && !isNoSuchFile(error) ? error : null;
  const extraUploadError = uploadError && uploadError !== shownError ? uploadError : null;
  const errorLine = shownError ?? extraUploadError;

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
      {/* The error line stays above the listing, however far the table is scrolled. */}
      {errorLine && (
        <div className="shrink-0 break-words px-3 py-1 text-xs text-mk-red" data-sftp-error>
          {t.terminal.error}: {errorLine === SFTP_REFUSED ? t.terminal.sftpRefused : errorLine}
        </div>
      )}
      <div className="flex min-h-0 flex-1 flex-col">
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
          <FileTable
            entries={entries}
            shown={shown}
            count={shownCount}
            upRow={upRow}
            selection={selection}
            sortField={sortField}
            sortDir={sortDir}
            onSort={sortBy}
            onRowClick={clickRow}
            onRowDoubleClick={doubleClickRow}
            empty={
              <div className="py-6 text-center text-sm text-mk-overlay" data-sftp-empty>
                {t.terminal.empty}
                {!showHidden && hiddenInListing && <div className="mt-1 text-xs">{t.terminal.showHiddenFiles}</div>}
              </div>
            }
          />
        )}
      </div>
      <TransferPanel rows={transfers.rows} onClose={transfers.clear} />
    </div>
  );
}
