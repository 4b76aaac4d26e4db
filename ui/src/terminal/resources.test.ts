import { describe, expect, it, vi } from "vitest";
import { reconnectDelay } from "./reconnect";
import { startPoller } from "./resourcePoller";
import { appendPoint, RESOURCE_HISTORY_LIMIT, takeSample, type HostResources } from "./resources";

const snapshot = (rx: number, tx: number, used = 512, total = 2048): HostResources => ({
  load1: 0,
  load5: 0,
  load15: 0,
  memory_used_mb: used,
  memory_total_mb: total,
  disk_used_percent: 0,
  disk_used_bytes: 0,
  disk_total_bytes: 0,
  disk_used_gb: 0,
  disk_total_gb: 0,
  uptime_seconds: 0,
  cpu_cores: 1,
  cpu_usage_percent: 12.5,
  network_rx_bytes: rx,
  network_tx_bytes: tx,
});

describe("resource samples", () => {
  it("computes speeds from the previous sample, never negative", () => {
    const first = takeSample(snapshot(1000, 500), null, 10_000);
    expect(first.netSpeed).toBeNull();
    expect(first.point).toEqual({ time: 10_000, cpu: 12.5, memoryPercent: 25, netDown: 0, netUp: 0 });

    const second = takeSample(snapshot(5000, 100), first.sample, 12_000);
    expect(second.netSpeed).toEqual({ down: 2000, up: 0 });
    expect(takeSample(snapshot(1, 1), second.sample, 12_000).netSpeed).toBeNull();
    expect(takeSample(snapshot(1, 1, 5, 0), null, 1).point.memoryPercent).toBe(0);
  });

  it(`keeps the last ${RESOURCE_HISTORY_LIMIT} points`, () => {
    let history = [] as ReturnType<typeof appendPoint>;
    for (let i = 0; i <= RESOURCE_HISTORY_LIMIT; i++) history = appendPoint(history, { ...takeSample(snapshot(0, 0), null, i).point });
    expect(history).toHaveLength(RESOURCE_HISTORY_LIMIT);
    expect(history[0].time).toBe(1);
  });
});

describe("reconnectDelay", () => {
  it.each([
    [0, 50],
    [1, 1000],
    [2, 2000],
    [3, 4000],
    [4, 8000],
    [5, 10000],
    [9, 10000],
  ])("attempt %i waits %i ms plus up to 249 ms", (attempt, base) => {
    expect(reconnectDelay(attempt, () => 0)).toBe(base);
    expect(reconnectDelay(attempt, () => 0.9999)).toBe(base + 249);
  });
});

describe("startPoller", () => {
  it("asks at once, then every interval, skipping ticks while a request is out", async () => {
    vi.useFakeTimers();
    try {
      const pending: Array<() => void> = [];
      const request = vi.fn(() => new Promise<void>((resolve) => pending.push(resolve)));
      const poller = startPoller(request, 2000);
      expect(request).toHaveBeenCalledTimes(1);

      await vi.advanceTimersByTimeAsync(6000);
      expect(request).toHaveBeenCalledTimes(1);

      pending.shift()!();
      await vi.advanceTimersByTimeAsync(2000);
      expect(request).toHaveBeenCalledTimes(2);

      poller.stop();
      pending.shift()!();
      await vi.advanceTimersByTimeAsync(10000);
      expect(request).toHaveBeenCalledTimes(2);
    } finally {
      vi.useRealTimers();
    }
  });
});
