import { describe, expect, it } from "vitest";
import {
  closeLayoutPane,
  draggedRatio,
  leafIds,
  MAX_PANES,
  rebalance,
  setRatioAt,
  splitLayout,
  splitTracks,
  type PaneLayout,
} from "./layout";

const leaf = (id: string): PaneLayout => ({ type: "leaf", id });

function splitMany(count: number): PaneLayout {
  let layout = leaf("p0");
  for (let i = 1; i < count; i++) {
    const next = splitLayout(layout, `p${i - 1}`, i % 2 ? "vertical" : "horizontal", `p${i}`);
    if (!next) throw new Error(`split ${i} refused`);
    layout = next;
  }
  return layout;
}

describe("splitLayout and rebalance", () => {
  it("splits a single pane into two halves with the new pane second", () => {
    expect(splitLayout(leaf("a"), "a", "vertical", "b")).toEqual({
      type: "split",
      direction: "vertical",
      ratio: 0.5,
      first: leaf("a"),
      second: leaf("b"),
    });
  });

  it("gives every side its share of leaves, whatever the directions", () => {
    const two = splitLayout(leaf("a"), "a", "vertical", "b")!;
    for (const direction of ["vertical", "horizontal"] as const) {
      const three = splitLayout(two, "b", direction, "c")!;
      expect(three).toMatchObject({ ratio: 1 / 3, second: { direction, ratio: 0.5 } });
      expect(leafIds(three)).toEqual(["a", "b", "c"]);
    }
  });

  it("overwrites dragged ratios and clamps to 0.05..0.95", () => {
    const dragged = setRatioAt(splitLayout(leaf("a"), "a", "vertical", "b")!, [], 0.8)!;
    expect(splitLayout(dragged, "b", "vertical", "c")).toMatchObject({ ratio: 1 / 3 });
    const lopsided: PaneLayout = { type: "split", direction: "vertical", ratio: 0.5, first: leaf("a"), second: splitMany(8) };
    // 1 of 9 leaves would be 0.111; a deeper split of 1 in 30 hits the clamp.
    expect((rebalance(lopsided) as { ratio: number }).ratio).toBeCloseTo(1 / 9);
    expect(rebalance(lopsided, 30)).toMatchObject({ ratio: 0.05 });
    expect(rebalance({ ...lopsided, first: { type: "empty" }, second: { type: "empty" } })).toMatchObject({ ratio: 0.5 });
  });

  it(`refuses a split beyond ${MAX_PANES} panes or of an unknown pane`, () => {
    const full = splitMany(MAX_PANES);
    expect(leafIds(full)).toHaveLength(MAX_PANES);
    expect(splitLayout(full, "p0", "vertical", "x")).toBeNull();
    expect(splitLayout(leaf("a"), "zz", "vertical", "x")).toBeNull();
  });
});

describe("closeLayoutPane", () => {
  const three: PaneLayout = {
    type: "split",
    direction: "vertical",
    ratio: 0.3,
    first: leaf("a"),
    second: { type: "split", direction: "horizontal", ratio: 0.7, first: leaf("b"), second: leaf("c") },
  };

  it("lifts the sibling into the closed pane's place and keeps the other ratios", () => {
    expect(closeLayoutPane(three, "b")).toEqual({ ...three, second: leaf("c") });
    expect(closeLayoutPane(three, "a")).toEqual(three.type === "split" ? three.second : null);
    expect(closeLayoutPane(closeLayoutPane(three, "c")!, "a")).toEqual(leaf("b"));
  });

  it("changes nothing for the last pane or an unknown one", () => {
    expect(closeLayoutPane(leaf("a"), "a")).toBeNull();
    expect(closeLayoutPane(three, "zz")).toBeNull();
  });
});

describe("ratios", () => {
  it("sets a ratio by path, clamped to 0..1, only on a split", () => {
    const two = splitLayout(leaf("a"), "a", "vertical", "b")!;
    const three = splitLayout(two, "b", "horizontal", "c")!;
    expect(setRatioAt(three, ["second"], 1.7)).toMatchObject({ second: { ratio: 1 } });
    expect(setRatioAt(three, [], -3)).toMatchObject({ ratio: 0 });
    expect(setRatioAt(three, ["first"], 0.4)).toBeNull();
  });

  it("draws ratios within 0.1..0.9 on tracks that leave room for the divider", () => {
    expect(splitTracks(0.5)).toBe("minmax(0, 0.5fr) 6px minmax(0, 0.5fr)");
    expect(splitTracks(0.06)).toBe("minmax(0, 0.1fr) 6px minmax(0, 0.9fr)");
    expect(splitTracks("x")).toBe("minmax(0, 0.5fr) 6px minmax(0, 0.5fr)");
  });

  it("bounds a drag so each side keeps 120 px where it can", () => {
    // 200 px: bound 0.6 clamps to 0.45, so the ratio stays within 0.45..0.55.
    expect(draggedRatio(0.5, -500, 200)).toBe(0.45);
    expect(draggedRatio(0.5, 500, 200)).toBe(0.55);
    // 2000 px dragged far left: stored 0.06.
    expect(draggedRatio(0.5, -5000, 2000)).toBeCloseTo(0.06);
    expect(draggedRatio(0.5, 100, 2000)).toBeCloseTo(0.55);
  });
});
