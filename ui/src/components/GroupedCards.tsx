// Host cards under their group headers in a scrolling box, as a grid or one column. Only the
// headers and card rows in view (and one around them) are in the page, so ten thousand hosts
// cost what a screenful does. Headers and cards have fixed heights, so every row's place is
// known without measuring the page (measuring each drawn row forced a layout per row).
import { Fragment, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import clsx from "clsx";
import { useVirtualizer } from "@tanstack/react-virtual";
import type { Host } from "../hosts/host";
import type { HostGroup } from "../hosts/hostListModel";

type Row =
  | { kind: "header"; group: HostGroup; first: boolean; collapsed: boolean }
  | { kind: "cards"; group: HostGroup; hosts: Host[]; row: number; last: boolean };

/** Grid columns by window width: 1, then 2 from 768 px, 3 from 1024 px, 4 from 1280 px. */
export function gridColumns(width: number): number {
  if (width >= 1280) return 4;
  if (width >= 1024) return 3;
  if (width >= 768) return 2;
  return 1;
}

function useWindowWidth(): number {
  const [width, setWidth] = useState(() => window.innerWidth);
  useEffect(() => {
    const onResize = () => setWidth(window.innerWidth);
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  return width;
}

export interface GroupedCardsProps {
  groups: readonly HostGroup[];
  collapsed: ReadonlySet<string>;
  /** A grid whose columns follow the window's width, or one column. */
  grid: boolean;
  /** Heights of a header's line and of a card (px). */
  headerHeight: number;
  cardHeight: number;
  /** Space between cards, between a header and its cards, and above every group but the first (px). */
  gap: number;
  headerGap: number;
  groupGap: number;
  /** Classes of the scrolling box (padding) and of each row of cards (indent). */
  className?: string;
  cardsClassName?: string;
  renderHeader(group: HostGroup, collapsed: boolean): ReactNode;
  renderCard(host: Host): ReactNode;
  /** A host id to bring into view whenever it changes (keyboard selection). */
  reveal?: string | null;
}

export function GroupedCards(props: GroupedCardsProps) {
  const { groups, collapsed, grid, headerHeight, cardHeight, gap, headerGap, groupGap, renderHeader, renderCard, reveal } = props;
  const width = useWindowWidth();
  const columns = grid ? gridColumns(width) : 1;
  const rows = useMemo(() => {
    const out: Row[] = [];
    groups.forEach((group, g) => {
      const isCollapsed = collapsed.has(group.key);
      out.push({ kind: "header", group, first: g === 0, collapsed: isCollapsed });
      if (isCollapsed) return;
      for (let i = 0; i < group.hosts.length; i += columns) {
        out.push({ kind: "cards", group, hosts: group.hosts.slice(i, i + columns), row: i / columns, last: i + columns >= group.hosts.length });
      }
    });
    return out;
  }, [groups, collapsed, columns]);

  const scroller = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scroller.current,
    estimateSize: (i) => {
      const row = rows[i];
      if (row.kind === "header") return (row.first ? 0 : groupGap) + headerHeight + headerGap;
      return cardHeight + (row.last ? 0 : gap);
    },
    // Keyed by place, not by the hosts they hold: when a search changes which hosts a row shows,
    // its cards are updated in place rather than drawn afresh (their logos are costly SVG).
    getItemKey: (i) => {
      const row = rows[i];
      return row.kind === "header" ? `h:${row.group.key}` : `c:${row.group.key}:${row.row}:${row.last ? 1 : 0}`;
    },
    overscan: 1,
  });

  useEffect(() => {
    if (!reveal) return;
    const index = rows.findIndex((row) => row.kind === "cards" && row.hosts.some((host) => host.id === reveal));
    if (index >= 0) virtualizer.scrollToIndex(index, { align: "auto" });
    // Only a new id to reveal scrolls; later changes of the rows keep the user's position.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [reveal]);

  return (
    <div ref={scroller} className={props.className}>
      <div className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((item) => {
          const row = rows[item.index];
          return (
            <div
              key={item.key}
              data-group={row.kind === "header" ? row.group.key : undefined}
              className="absolute left-0 top-0 w-full"
              style={{
                height: item.size,
                transform: `translateY(${item.start}px)`,
                paddingTop: row.kind === "header" && !row.first ? groupGap : 0,
                paddingBottom: row.kind === "header" ? headerGap : row.last ? 0 : gap,
              }}
            >
              {row.kind === "header" ? (
                <div className="grid items-center" style={{ height: headerHeight }}>
                  {renderHeader(row.group, row.collapsed)}
                </div>
              ) : (
                <div
                  className={clsx("grid", props.cardsClassName)}
                  style={{ gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`, gridAutoRows: cardHeight, gap }}
                >
                  {row.hosts.map((host, column) => (
                    <Fragment key={column}>{renderCard(host)}</Fragment>
                  ))}
                </div>
              )}
            </div>
          );
        })}
      </div>
    </div>
  );
}
