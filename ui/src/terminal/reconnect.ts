// Delay before the automatic reconnect of a lost SSH session.

/**
 * 50 ms for the first attempt, then 500 ms doubling per attempt up to 10 s, plus
 * 0..249 ms of jitter. `random` returns a number in [0, 1).
 */
export function reconnectDelay(attempt: number, random: () => number = Math.random): number {
  const base = attempt <= 0 ? 50 : Math.min(10000, 500 * 2 ** Math.min(attempt, 5));
  return base + Math.floor(random() * 250);
}
