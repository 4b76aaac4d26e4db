import { describe, expect, it } from "vitest";
import { ListingIndex, nameContains } from "./listingIndex";
import type { FileEntry, SortDir, SortField } from "./sftpModel";

const entry = (name: string, size: number, mtime: number, is_dir = false, extra: Partial<FileEntry> = {}): FileEntry => ({
  name,
  size,
  mtime,
  is_dir,
  ...extra,
});

const names = (index: ListingIndex, order: Int32Array) => Array.from(order, (i) => index.entries[i].name).join(" ");

describe("listing order and filter", () => {
  const index = new ListingIndex([
    entry("b.txt", 10, 3, false, { permissions: "rw-r--r--" }),
    entry("Z", 0, 1, true),
    entry(".hidden", 99, 2),
    entry("a.md", 500, 4),
    entry("c", 1, 5, true),
  ]);
  const shown = (field: SortField, dir: SortDir, showHidden = false, filter = "") =>
    names(index, index.shown(index.order(field, dir), showHidden, filter));

  it("puts folders before files in every order; desc reverses only the field", () => {
    expect(shown("name", "asc")).toBe("c Z a.md b.txt");
    expect(shown("size", "desc")).toBe("c Z a.md b.txt");
    expect(shown("size", "asc")).toBe("Z c b.txt a.md");
    expect(shown("name", "desc")).toBe("Z c b.txt a.md");
  });

  it("hides dot files unless asked and filters by name, trimmed and ignoring case", () => {
    expect(shown("name", "asc", true)).toBe("c Z .hidden a.md b.txt");
    expect(shown("name", "asc", false, "  .MD ")).toBe("a.md");
    expect(shown("name", "asc", true, "hid")).toBe(".hidden");
  });

  // The ranked counting sort must give exactly what a stable sort with the field's comparison
  // gives, ties (same size, names equal but for case, missing owners) in listing order included.
  it("orders like a stable sort by the field for every field and direction", () => {
    const perms = ["rwxr-xr-x", "rw-r--r--", "rw-------", undefined];
    const owners = ["root:root", "me:staff", "Me:staff", undefined, "ünï:x"];
    const list: FileEntry[] = [];
    for (let i = 0; i < 400; i++) {
      const base = ["alpha", "Alpha", "beta", "Beta10", "beta9", "éclair", "eclair", "_x", "x-1", ".X_1"][i % 10];
      list.push(
        entry(`${base}${i % 7}`, (i * 37) % 11, (i * 13) % 5, i % 9 === 0, {
          permissions: perms[i % 4],
          owner: owners[i % 5],
        }),
      );
    }
    const collator = new Intl.Collator(undefined, { sensitivity: "base" });
    const compare: Record<SortField, (a: FileEntry, b: FileEntry) => number> = {
      name: (a, b) => collator.compare(a.name, b.name),
      size: (a, b) => a.size - b.size,
      modified: (a, b) => a.mtime - b.mtime,
      permissions: (a, b) => (a.permissions ?? "").localeCompare(b.permissions ?? ""),
      owner: (a, b) => (a.owner ?? "").localeCompare(b.owner ?? ""),
    };
    const big = new ListingIndex(list);
    for (const field of Object.keys(compare) as SortField[]) {
      for (const dir of ["asc", "desc"] as SortDir[]) {
        const expected = list
          .map((e, i) => ({ e, i }))
          .sort((x, y) => {
            if (x.e.is_dir !== y.e.is_dir) return x.e.is_dir ? -1 : 1;
            const c = compare[field](x.e, y.e);
            return dir === "desc" ? -c : c;
          })
          .map(({ i }) => i);
        expect(Array.from(big.order(field, dir)), `${field} ${dir}`).toEqual(expected);
        // The first rows found without sorting are the first rows of the order.
        for (const showHidden of [true, false]) {
          const shown = Array.from(big.shown(big.order(field, dir), showHidden, ""));
          expect(Array.from(big.head(field, dir, showHidden, 25)), `head ${field} ${dir}`).toEqual(shown.slice(0, 25));
          expect(big.countShown(showHidden)).toBe(shown.length);
        }
      }
    }
  });
});

describe("the filter's name test", () => {
  // The fast case-blind search must answer exactly what lower-casing the name and looking for
  // the (lower-cased) filter does, also for characters that lower-case to ASCII or grow.
  it("agrees with lower-casing the name", () => {
    const names = ["Report.PDF", "KELVIN-\u212A", "\u0130stanbul", "stra\u00DFe", "\u017Ftar", "a.b*c", "[x](y)", "TAB\there", "plain"];
    const needles = ["pdf", "k", "i", "istanbul", "ss", "\u00DF", "star", ".b*", "[x](", "b\th", "", "\u0130".toLowerCase(), "$"];
    for (const needle of needles) {
      const contains = nameContains(needle);
      for (const name of names) expect(contains(name), `${name} ~ ${needle}`).toBe(name.toLowerCase().includes(needle));
    }
  });
});
