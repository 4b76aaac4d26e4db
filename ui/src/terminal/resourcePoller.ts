// The timing of the resource poll: one request at once and then one per interval,
// never two at a time (a tick that finds the previous request still out is skipped).

export interface Poller {
  stop(): void;
}

/** Shared by the polls of one pane, so a restarted poll also waits for a request still out. */
export interface PollGate {
  busy: boolean;
}

export function startPoller(
  request: (isStopped: () => boolean) => Promise<void>,
  intervalMs: number,
  gate: PollGate = { busy: false },
): Poller {
  let stopped = false;
  const isStopped = () => stopped;
  const tick = () => {
    if (gate.busy || stopped) return;
    gate.busy = true;
    request(isStopped)
      .catch(() => undefined)
      .finally(() => {
        gate.busy = false;
      });
  };
  tick();
  const timer = setInterval(tick, intervalMs);
  return {
    stop() {
      stopped = true;
      clearInterval(timer);
    },
  };
}
