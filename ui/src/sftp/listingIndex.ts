// One folder listing, indexed once for the table: the order of its entries for each sort field
// and direction, and the entries that the hidden-file switch and the filter let through. A
// listing of 100,000 entries is sorted by a field once; after that a direction change, a filter
// keystroke or a hidden-file toggle costs one linear pass, never another sort.
import type { FileEntry, SortDir, SortField } from "./sftpModel";

const nameCollator = new Intl.Collator(undefined, { sensitivity: "base" });
const textCompare = (a: string, b: string) => a.localeCompare(b);

// Each field's comparison of two entries; the ranks below order entries exactly as these do.
const FIELD_COMPARE: Record<SortField, (a: FileEntry, b: FileEntry) => number> = {
  name: (a, b) => nameCollator.compare(a.name, b.name),
  size: (a, b) => a.size - b.size,
  modified: (a, b) => a.mtime - b.mtime,
  permissions: (a, b) => textCompare(a.permissions ?? "", b.permissions ?? ""),
  owner: (a, b) => textCompare(a.owner ?? "", b.owner ?? ""),
};

/**
 * Dense ranks of `n` items under `compare` (equal items share a rank), and how many ranks
 * there are. Only the order of ranks matters, so ties need no tie-break here.
 */
function denseRanks(n: number, compare: (a: number, b: number) => number): { rank: Int32Array; count: number } {
  const sorted = new Int32Array(n);
  for (let i = 0; i < n; i++) sorted[i] = i;
  sorted.sort(compare);
  const rank = new Int32Array(n);
  let count = 0;
  for (let k = 0; k < n; k++) {
    if (k > 0 && compare(sorted[k - 1], sorted[k]) !== 0) count++;
    rank[sorted[k]] = count;
  }
  return { rank, count: n === 0 ? 0 : count + 1 };
}

const NON_ASCII = /[^\x00-\x7f]/;

/**
 * The filter's test: the name, lower-cased, contains `needle` (already lower-cased). For a
 * needle of ASCII only, a case-blind search answers without making a lower-cased copy of every
 * name (100,000 copies cost more than the search); only a name it misses that holds other
 * characters (which may lower-case to ASCII, as the Kelvin sign does) is lower-cased.
 */
export function nameContains(needle: string): (name: string) => boolean {
  if (NON_ASCII.test(needle)) return (name) => name.toLowerCase().includes(needle);
  const search = new RegExp(needle.replace(/[.*+?^${}()|[\]\\]/g, "\\$&"), "i");
  return (name) => search.test(name) || (NON_ASCII.test(name) && name.toLowerCase().includes(needle));
}

// A plain loop: Float64Array.from with a mapping function took 140 ms for 100,000 entries.
function numbers(entries: readonly FileEntry[], value: (e: FileEntry) => number): Float64Array {
  const out = new Float64Array(entries.length);
  for (let i = 0; i < entries.length; i++) out[i] = value(entries[i]);
  return out;
}

/** Ranks of numbers: the distinct values sorted natively, each entry found by bisection. */
function numberRanks(values: Float64Array): { rank: Int32Array; count: number } {
  const sorted = values.slice().sort();
  let count = 0;
  for (let k = 0; k < sorted.length; k++) {
    if (k === 0 || sorted[k] !== sorted[count - 1]) sorted[count++] = sorted[k];
  }
  const rank = new Int32Array(values.length);
  for (let i = 0; i < values.length; i++) {
    let lo = 0;
    let hi = count - 1;
    const v = values[i];
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (sorted[mid] < v) lo = mid + 1;
      else hi = mid;
    }
    rank[i] = lo;
  }
  return { rank, count };
}

/** Ranks of texts that repeat a lot (permissions, owners): only the distinct ones are sorted. */
function textRanks(texts: readonly string[]): { rank: Int32Array; count: number } {
  const distinct = Array.from(new Set(texts));
  const { rank: distinctRank, count } = denseRanks(distinct.length, (a, b) => textCompare(distinct[a], distinct[b]));
  const byText = new Map<string, number>();
  distinct.forEach((text, i) => byText.set(text, distinctRank[i]));
  const rank = new Int32Array(texts.length);
  for (let i = 0; i < texts.length; i++) rank[i] = byText.get(texts[i])!;
  return { rank, count };
}

export class ListingIndex {
  readonly entries: readonly FileEntry[];
  private ranks = new Map<SortField, { rank: Int32Array; count: number }>();
  private orders = new Map<string, Int32Array>();

  constructor(entries: readonly FileEntry[]) {
    this.entries = entries;
  }

  /**
   * Entry indices in table order: folders before files, then by the field ("desc" reverses
   * only the field's comparison), equal entries in listing order.
   */
  order(field: SortField, dir: SortDir): Int32Array {
    const key = `${field}:${dir}`;
    let order = this.orders.get(key);
    if (!order) {
      order = this.sortBy(field, dir);
      this.orders.set(key, order);
    }
    return order;
  }

  /** Whether any order of this listing has been worked out yet. */
  sorted(): boolean {
    return this.orders.size > 0;
  }

  /**
   * The first `k` shown entries of order(field, dir) (dot files only when asked), found in one
   * pass without sorting the listing: a new listing of 100,000 entries shows its first rows
   * before its whole order is known.
   */
  head(field: SortField, dir: SortDir, showHidden: boolean, k: number): Int32Array {
    const e = this.entries;
    const compareField = FIELD_COMPARE[field];
    const sign = dir === "desc" ? -1 : 1;
    const before = (a: number, b: number) => {
      if (e[a].is_dir !== e[b].is_dir) return e[a].is_dir;
      const c = compareField(e[a], e[b]) * sign;
      return c !== 0 ? c < 0 : a < b;
    };
    const best: number[] = []; // sorted, at most k long
    for (let i = 0; i < e.length; i++) {
      if (!showHidden && e[i].name.charCodeAt(0) === 46 /* "." */) continue;
      if (best.length === k && !before(i, best[k - 1])) continue;
      let at = best.length === k ? k - 1 : best.length;
      while (at > 0 && before(i, best[at - 1])) at--;
      best.splice(at, 0, i);
      if (best.length > k) best.pop();
    }
    return Int32Array.from(best);
  }

  /** How many entries are shown without a filter: all of them, or those not starting with ".". */
  countShown(showHidden: boolean): number {
    if (showHidden) return this.entries.length;
    let n = 0;
    for (const entry of this.entries) if (entry.name.charCodeAt(0) !== 46) n++;
    return n;
  }

  /** The entries of `order` that are shown: dot files only when asked, names containing the filter. */
  shown(order: Int32Array, showHidden: boolean, filter: string): Int32Array {
    const needle = filter.trim().toLowerCase();
    if (showHidden && !needle) return order;
    const contains = needle ? nameContains(needle) : null;
    const out = new Int32Array(order.length);
    let n = 0;
    for (let k = 0; k < order.length; k++) {
      const i = order[k];
      if (!showHidden && this.entries[i].name.charCodeAt(0) === 46 /* "." */) continue;
      if (contains && !contains(this.entries[i].name)) continue;
      out[n++] = i;
    }
    return out.subarray(0, n);
  }


  private ranksOf(field: SortField) {
    let r = this.ranks.get(field);
    if (!r) {
      const e = this.entries;
      switch (field) {
        case "size":
          r = numberRanks(numbers(e, (x) => x.size));
          break;
        case "modified":
          r = numberRanks(numbers(e, (x) => x.mtime));
          break;
        case "permissions":
          r = textRanks(e.map((x) => x.permissions ?? ""));
          break;
        case "owner":
          r = textRanks(e.map((x) => x.owner ?? ""));
          break;
        default:
          r = denseRanks(e.length, (a, b) => nameCollator.compare(e[a].name, e[b].name));
      }
      this.ranks.set(field, r);
    }
    return r;
  }

  // A stable counting sort on (folder first, rank): linear once the field's ranks are known.
  private sortBy(field: SortField, dir: SortDir): Int32Array {
    const { rank, count } = this.ranksOf(field);
    const n = this.entries.length;
    const bucket = (i: number) => (this.entries[i].is_dir ? 0 : count) + (dir === "desc" ? count - 1 - rank[i] : rank[i]);
    const starts = new Int32Array(2 * count + 1);
    for (let i = 0; i < n; i++) starts[bucket(i) + 1]++;
    for (let b = 1; b < starts.length; b++) starts[b] += starts[b - 1];
    const order = new Int32Array(n);
    for (let i = 0; i < n; i++) order[starts[bucket(i)]++] = i;
    return order;
  }
}
