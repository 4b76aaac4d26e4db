import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ProgressBatcher } from "./progressBatcher";
import type { ProgressPayload } from "./sftpModel";

const p = (fileName: string, transferredBytes: number, done = false): ProgressPayload => ({
  sessionId: "s",
  type: "download",
  fileName,
  transferredBytes,
  totalBytes: 100,
  done,
});
const seen = (batches: ProgressPayload[][]) =>
  batches.map((b) => b.map((x) => `${x.fileName}:${x.transferredBytes}${x.done ? "!" : ""}`).join(" "));

describe("progress batcher", () => {
  let batches: ProgressPayload[][];
  let batcher: ProgressBatcher;
  beforeEach(() => {
    vi.useFakeTimers();
    batches = [];
    batcher = new ProgressBatcher((list) => batches.push(list), 180);
  });
  afterEach(() => vi.useRealTimers());

  it("keeps each transfer's latest figures, and a final event drops only its own", () => {
    batcher.push(p("a", 10));
    batcher.push(p("b", 20));
    batcher.push(p("a", 30));
    batcher.push(p("c", 5));
    batcher.push(p("c", 100, true)); // applied at once; a and b keep waiting
    expect(seen(batches)).toEqual(["c:100!"]);
    vi.advanceTimersByTime(179);
    expect(batches).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(seen(batches)).toEqual(["c:100!", "a:30 b:20"]);
    batcher.push(p("b", 40));
    vi.advanceTimersByTime(180);
    expect(seen(batches).at(-1)).toBe("b:40");
  });

  it("sends nothing after it stops", () => {
    batcher.push(p("a", 10));
    batcher.stop();
    vi.advanceTimersByTime(1000);
    expect(batches).toHaveLength(0);
  });
});
