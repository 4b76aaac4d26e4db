// Resource samples of a host turned into network speeds and a bounded history.

export interface HostResources {
  load1: number;
  load5: number;
  load15: number;
  memory_used_mb: number;
  memory_total_mb: number;
  disk_used_percent: number;
  disk_used_bytes: number;
  disk_total_bytes: number;
  disk_used_gb: number;
  disk_total_gb: number;
  uptime_seconds: number;
  cpu_cores: number;
  cpu_usage_percent: number;
  network_rx_bytes: number;
  network_tx_bytes: number;
}

export interface NetSpeed {
  /** Bytes per second. */
  down: number;
  up: number;
}

export interface ResourcePoint {
  time: number;
  cpu: number;
  memoryPercent: number;
  netDown: number;
  netUp: number;
}

export interface NetSample {
  rx: number;
  tx: number;
  time: number;
}

/** What a pane's resource poll gives its sidebar. */
export interface ResourceFeed {
  resources: HostResources | null;
  resourcesError: string | null;
  netSpeed: NetSpeed;
  resourceHistory: readonly ResourcePoint[];
}

export const RESOURCE_HISTORY_LIMIT = 90;
export const RESOURCE_POLL_MS = 2000;

export interface SampleOutcome {
  /** Null when no speed could be computed (first sample, no time passed). */
  netSpeed: NetSpeed | null;
  sample: NetSample;
  point: ResourcePoint;
}

/** Folds one snapshot taken at `time` (ms) into speeds and a history point. */
export function takeSample(result: HostResources, previous: NetSample | null, time: number): SampleOutcome {
  let netSpeed: NetSpeed | null = null;
  if (previous) {
    const seconds = (time - previous.time) / 1000;
    if (seconds > 0) {
      netSpeed = {
        down: Math.max(0, (result.network_rx_bytes - previous.rx) / seconds),
        up: Math.max(0, (result.network_tx_bytes - previous.tx) / seconds),
      };
    }
  }
  const total = result.memory_total_mb;
  return {
    netSpeed,
    sample: { rx: result.network_rx_bytes, tx: result.network_tx_bytes, time },
    point: {
      time,
      cpu: result.cpu_usage_percent,
      memoryPercent: total === 0 ? 0 : (result.memory_used_mb / total) * 100,
      netDown: netSpeed?.down ?? 0,
      netUp: netSpeed?.up ?? 0,
    },
  };
}

export function appendPoint(history: readonly ResourcePoint[], point: ResourcePoint): ResourcePoint[] {
  const next = [...history, point];
  return next.length > RESOURCE_HISTORY_LIMIT ? next.slice(next.length - RESOURCE_HISTORY_LIMIT) : next;
}

/** Error text of a rejected call: texts as they are, anything else as JSON. */
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}
