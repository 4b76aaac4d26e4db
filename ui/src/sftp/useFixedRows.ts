// Which rows of a long list of equal-height rows are in view in a scrolling box: a few numbers
// from the box's scroll position and height, worked out again only when the box scrolls or
// changes size and stored only when the range changes, so drawing costs the same for fifty rows
// or 100,000.
import { useLayoutEffect, useRef, useState, type RefObject } from "react";

export interface RowRange {
  /** The first row to draw and one past the last. */
  first: number;
  end: number;
}

/** The rows of `count` that overlap the box, `overscan` more on each side. `offset`: space above the rows. */
export function useFixedRows(
  box: RefObject<HTMLElement | null>,
  count: number,
  rowHeight: number,
  offset: number,
  overscan: number,
): RowRange {
  const [range, setRange] = useState<RowRange>({ first: 0, end: 0 });
  const latest = useRef({ count, rowHeight, offset, overscan });
  latest.current = { count, rowHeight, offset, overscan };

  const measure = useRef(() => {});
  measure.current = () => {
    const el = box.current;
    if (!el) return;
    const { count, rowHeight, offset, overscan } = latest.current;
    const first = Math.max(0, Math.floor((el.scrollTop - offset) / rowHeight) - overscan);
    const end = Math.min(count, Math.ceil((el.scrollTop + el.clientHeight - offset) / rowHeight) + overscan);
    setRange((old) => (old.first === first && old.end === end ? old : { first, end }));
  };

  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return undefined;
    const update = () => measure.current();
    el.addEventListener("scroll", update, { passive: true });
    const resize = new ResizeObserver(update);
    resize.observe(el);
    return () => {
      el.removeEventListener("scroll", update);
      resize.disconnect();
    };
  }, [box]);
  // A new count (a filter, a new listing) can move the range without any scrolling.
  useLayoutEffect(() => measure.current(), [count, rowHeight, offset, overscan]);

  return { first: range.first, end: Math.min(range.end, count) };
}
