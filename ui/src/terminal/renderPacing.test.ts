import { describe, expect, it } from "vitest";
import { FLOOD_FRAME_MS, paceRedraws } from "./renderPacing";

function setup() {
  let t = 1000;
  const later: { at: number; fn: () => void }[] = [];
  const drawn: [number, number, number, boolean][] = [];
  const service = {
    refreshRows(start: number, end: number, isRedrawOnly = false) {
      drawn.push([t, start, end, isRedrawOnly]);
    },
  };
  let flooding = false;
  const undo = paceRedraws(service, () => flooding, {
    now: () => t,
    later: (fn, ms) => {
      const entry = { at: t + ms, fn };
      later.push(entry);
      return () => later.splice(later.indexOf(entry), 1);
    },
  });
  const advance = (ms: number) => {
    t += ms;
    for (const entry of later.filter((e) => e.at <= t)) {
      later.splice(later.indexOf(entry), 1);
      entry.fn();
    }
  };
  return { service, drawn, advance, setFlooding: (on: boolean) => (flooding = on), undo, pending: () => later.length };
}

describe("paceRedraws", () => {
  it("passes every redraw through while the terminal is not flooded", () => {
    const s = setup();
    for (let i = 0; i < 5; i++) {
      s.service.refreshRows(i, i);
      s.advance(5);
    }
    expect(s.drawn.map(([, a, b]) => [a, b])).toEqual([0, 1, 2, 3, 4].map((i) => [i, i]));
  });

  it("holds a flooded terminal to one redraw per FLOOD_FRAME_MS, merging the rows it held", () => {
    const s = setup();
    s.setFlooding(true);
    s.service.refreshRows(3, 4); // the first goes at once
    s.advance(10);
    s.service.refreshRows(0, 1, true);
    s.service.refreshRows(5, 9, false);
    s.advance(FLOOD_FRAME_MS - 11);
    expect(s.drawn.length).toBe(1);
    s.advance(1);
    expect(s.drawn.length).toBe(2);
    const [at, start, end, redrawOnly] = s.drawn[1];
    expect([start, end, redrawOnly]).toEqual([0, 9, false]);
    expect(at - s.drawn[0][0]).toBe(FLOOD_FRAME_MS);
    // Once the flood is over, a held redraw still comes, and later ones go at once again.
    s.service.refreshRows(2, 2);
    s.setFlooding(false);
    s.advance(FLOOD_FRAME_MS);
    expect(s.drawn.length).toBe(3);
    s.service.refreshRows(7, 7);
    expect(s.drawn.length).toBe(4);
  });

  it("undo puts the render service back and drops the pending timer", () => {
    const s = setup();
    s.setFlooding(true);
    s.service.refreshRows(0, 0);
    s.service.refreshRows(1, 1);
    expect(s.pending()).toBe(1);
    s.undo();
    expect(s.pending()).toBe(0);
    s.service.refreshRows(2, 2);
    expect(s.drawn.map(([, a]) => a)).toEqual([0, 2]);
  });
});
