import { describe, expect, it } from "vitest";
import type { Host } from "./host";
import {
  deletableGroups,
  fitMenuPosition,
  groupHosts,
  initialMenuPosition,
  nextSortMode,
  stepSelection,
} from "./hostListModel";

const host = (id: string, label: string, extra: Partial<Host> = {}): Host => ({
  id, label, address: `${id}.example`, port: 22, username: "u", ...extra,
});
const labels = (hosts: Host[]) => hosts.map((item) => item.label);

describe("searching", () => {
  const hosts = [
    host("1", "Web-1"),
    host("2", "db", { address: "WEB.internal" }),
    host("3", "cache", { address: "10.0.0.5" }),
  ];
  it.each([
    ["web", ["Web-1"]],
    ["WEB", ["Web-1", "db"]],
    ["10.0", ["cache"]],
    ["", ["Web-1", "db", "cache"]],
    [" web", []],
  ])("%j finds %j", (search, found) => {
    expect(groupHosts(hosts, search, "none", "Ungrouped").flatMap((group) => labels(group.hosts))).toEqual(found);
  });
});

describe("sorting inside groups", () => {
  const hosts = [host("1", "web10"), host("2", "Web2"), host("3", "app"), host("4", "", { address: "zeta" })];
  it.each([
    ["none", ["web10", "Web2", "app", ""]],
    ["asc", ["app", "Web2", "web10", ""]],
    ["desc", ["", "web10", "Web2", "app"]],
    ["bogus", ["app", "Web2", "web10", ""]],
  ])("%s", (mode, order) => {
    expect(labels(groupHosts(hosts, "", mode, "Ungrouped")[0].hosts)).toEqual(order);
  });

  it("cycles none, asc, desc and back; an unknown mode goes to none", () => {
    expect(["none", "asc", "desc", "bogus"].map(nextSortMode)).toEqual(["asc", "desc", "none", "none"]);
  });
});

describe("grouping", () => {
  it("keeps first-appearance order, raw names, and one Ungrouped header", () => {
    const hosts = [
      host("1", "a", { group: "prod" }),
      host("2", "b", { group: "" }),
      host("3", "c", { group: "10" }),
      host("4", "d", { group: "prod " }),
      host("5", "e", { group: null }),
      host("6", "f", { group: "Ungrouped" }),
      host("7", "g", { group: "2" }),
    ];
    expect(groupHosts(hosts, "", "none", "Ungrouped").map((group) => [group.key, labels(group.hosts)])).toEqual([
      ["prod", ["a"]],
      ["Ungrouped", ["b", "e", "f"]],
      ["10", ["c"]],
      ["prod ", ["d"]],
      ["2", ["g"]],
    ]);
  });
});

describe("deletable groups", () => {
  it("leaves out default in any case, used names (trimmed) and empties", () => {
    const hosts = [host("1", "a", { group: "prod " })];
    const all = ["Default", "default", "DEFAULT", "prod", "prod ", " ", "ops", "web10", "Web2", "ops "];
    expect(deletableGroups(all, hosts)).toEqual(["ops", "Web2", "web10"]);
  });
});

describe("keyboard selection", () => {
  const order = ["a", "b", "c"];
  it.each([
    [null, 1, "a"], ["a", 1, "b"], ["c", 1, "c"], ["gone", 1, "a"],
    [null, -1, "a"], ["b", -1, "a"], ["a", -1, "a"],
  ] as const)("from %j by %i is %j", (selected, step, next) => {
    expect(stepSelection(order, selected, step)).toBe(next);
  });
  it("does nothing without hosts", () => expect(stepSelection([], "a", 1)).toBeNull());
});

describe("context menu placement", () => {
  it("clamps for the assumed size, then for the measured one", () => {
    const first = initialMenuPosition(790, 100, 800, 600);
    expect(first).toEqual({ x: 572, y: 100 });
    expect(fitMenuPosition(first.x, first.y, 230, 200, 800, 600)).toEqual({ x: 562, y: 100 });
    expect(initialMenuPosition(2, 590, 800, 600)).toEqual({ x: 8, y: 272 });
  });
});
