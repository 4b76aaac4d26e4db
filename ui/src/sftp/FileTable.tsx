// The SFTP browser's table: a sticky header of sortable columns over the rows of one listing.
// Only the rows in view (and a few around them) are in the page, so a folder of 100,000 entries
// costs what a folder of fifty does. The table keeps its columns readable in a narrow window by
// scrolling sideways inside its own box, never the page.
import { memo, useRef, type MouseEvent, type ReactNode } from "react";
import {
  ArrowDown,
  ArrowUp,
  ArrowUpDown,
  File,
  FileArchive,
  FileCode,
  FileImage,
  FileText,
  FolderOpen,
} from "lucide-react";
import clsx from "clsx";
import { useLanguage } from "../i18n/useLanguage";
import { useFixedRows } from "./useFixedRows";
import { fileKind, formatSize, formatTime, type FileEntry, type FileKind, type SortDir, type SortField } from "./sftpModel";

/** A row of the table: a listed entry, or the ".." row of a subfolder. */
export interface TableRow {
  entry: FileEntry;
  up: boolean;
}

const UP_ENTRY: FileEntry = { name: "..", size: 0, mtime: 0, is_dir: true };
const ROW_HEIGHT = 26;
const HEADER_HEIGHT = 32;
const COLUMNS = "32% 12% 20% 18% 18%";
// Below this width a date or an owner such as www-data:www-data would wrap or be cut; the
// table then scrolls sideways.
const MIN_TABLE_WIDTH = 840;

const KIND_ICON: Record<FileKind, { Icon: typeof File; colour: string }> = {
  dir: { Icon: FolderOpen, colour: "text-mk-yellow" },
  text: { Icon: FileText, colour: "text-mk-blue" },
  image: { Icon: FileImage, colour: "text-mk-green" },
  archive: { Icon: FileArchive, colour: "text-mk-yellow" },
  code: { Icon: FileCode, colour: "text-mk-mauve" },
  file: { Icon: File, colour: "text-mk-subtext" },
};

const cell = "truncate whitespace-nowrap px-3";

const Row = memo(function Row({
  entry,
  up,
  selected,
  top,
  onClick,
  onDoubleClick,
}: {
  entry: FileEntry;
  up: boolean;
  selected: boolean;
  top: number;
  onClick(event: MouseEvent, row: TableRow): void;
  onDoubleClick(row: TableRow): void;
}) {
  const { Icon, colour } = KIND_ICON[fileKind(entry)];
  return (
    <div
      role="row"
      className={clsx(
        "absolute left-0 grid w-full cursor-default items-center text-xs hover:bg-mk-surface0/40",
        selected && "bg-mk-surface0/70",
      )}
      style={{ gridTemplateColumns: COLUMNS, height: ROW_HEIGHT, transform: `translateY(${top}px)` }}
      onClick={(e) => onClick(e, { entry, up })}
      onDoubleClick={() => onDoubleClick({ entry, up })}
      data-sftp-row={entry.name}
      data-selected={selected ? "true" : undefined}
    >
      <span role="cell" className={clsx(cell, "flex items-center gap-2")} title={entry.name}>
        <Icon size={14} className={clsx("shrink-0", colour)} />
        <span className="truncate">{entry.name}</span>
      </span>
      <span role="cell" className={cell} data-cell="size">
        {entry.is_dir ? "—" : formatSize(entry.size)}
      </span>
      <span role="cell" className={cell} data-cell="modified">
        {up ? "—" : formatTime(entry.mtime)}
      </span>
      <span role="cell" className={clsx(cell, "font-mono")} data-cell="permissions">
        {up ? "—" : (entry.permissions ?? "—")}
      </span>
      <span role="cell" className={cell} data-cell="owner" title={up ? undefined : entry.owner}>
        {up ? "—" : (entry.owner ?? "—")}
      </span>
    </div>
  );
});

export interface FileTableProps {
  entries: readonly FileEntry[];
  /** Indices into `entries`, in table order. */
  shown: Int32Array;
  /** How many entries the table has; more than `shown` holds while a new listing is being sorted. */
  count: number;
  upRow: boolean;
  selection: ReadonlySet<string>;
  sortField: SortField;
  sortDir: SortDir;
  onSort(field: SortField): void;
  onRowClick(event: MouseEvent, row: TableRow): void;
  onRowDoubleClick(row: TableRow): void;
  /** Shown below the header when the table has no rows at all. */
  empty: ReactNode;
}

export function FileTable(props: FileTableProps) {
  const { entries, shown, upRow, selection, sortField, sortDir, onSort, onRowClick, onRowDoubleClick } = props;
  const { t } = useLanguage();
  const scroller = useRef<HTMLDivElement>(null);
  const count = props.count + (upRow ? 1 : 0);
  const known = shown.length + (upRow ? 1 : 0);
  const range = useFixedRows(scroller, count, ROW_HEIGHT, HEADER_HEIGHT, 12);
  const drawn: number[] = [];
  for (let k = range.first; k < Math.min(range.end, known); k++) drawn.push(k);
  const entryAt = (k: number): FileEntry => (upRow ? (k === 0 ? UP_ENTRY : entries[shown[k - 1]]) : entries[shown[k]]);

  const header = (field: SortField, label: string) => (
    <div
      role="columnheader"
      className="flex cursor-pointer items-center gap-1 whitespace-nowrap px-3 font-medium"
      onClick={() => onSort(field)}
      data-sort-column={field}
    >
      <span className="truncate">{label}</span>
      {sortField === field ? (
        sortDir === "asc" ? (
          <ArrowUp size={12} className="shrink-0" />
        ) : (
          <ArrowDown size={12} className="shrink-0" />
        )
      ) : (
        <ArrowUpDown size={12} className="shrink-0 opacity-30" />
      )}
    </div>
  );

  return (
    <div ref={scroller} className="min-h-0 flex-1 overflow-auto" data-sftp-table data-sorted={known === count ? "true" : "false"}>
      <div role="table" style={{ minWidth: MIN_TABLE_WIDTH }}>
        <div
          role="row"
          className="sticky top-0 z-10 grid items-center bg-mk-mantle text-xs text-mk-subtext"
          style={{ gridTemplateColumns: COLUMNS, height: HEADER_HEIGHT }}
        >
          {header("name", t.terminal.name)}
          {header("size", t.terminal.size)}
          {header("modified", t.terminal.modified)}
          {header("permissions", t.terminal.permissions)}
          {header("owner", t.terminal.owner)}
        </div>
        <div role="rowgroup" className="relative" style={{ height: count * ROW_HEIGHT }}>
          {drawn.map((k) => {
            const entry = entryAt(k);
            return (
              <Row
                key={k}
                entry={entry}
                up={entry === UP_ENTRY}
                selected={selection.has(entry.name)}
                top={k * ROW_HEIGHT}
                onClick={onRowClick}
                onDoubleClick={onRowDoubleClick}
              />
            );
          })}
        </div>
      </div>
      {count === 0 && props.empty}
    </div>
  );
}
