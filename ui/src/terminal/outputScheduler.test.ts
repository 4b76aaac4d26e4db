import { describe, expect, it } from "vitest";
import {
  FRAME_BUDGET_MS,
  FRAME_MS,
  MAX_WINDOW,
  MIN_WINDOW,
  OutputScheduler,
  SLICE_MS,
  WINDOW_PARSE_MS,
  chunkEnd,
  type SchedulerEnv,
} from "./outputScheduler";

/**
 * A page with a clock the test moves: posted tasks and timers run when the test says, and
 * terminals that parse at a set speed, as xterm does (a write to an idle terminal is parsed in
 * a task of its own; a write from a callback continues the same run).
 */
function fakePage() {
  let t = 0;
  const tasks: (() => void)[] = [];
  const microtasks: (() => void)[] = [];
  const timers: { at: number; fn: () => void }[] = [];
  const log: string[] = [];
  /** [start, parse time] of every task that parsed. */
  const slices: [number, number][] = [];
  const env: SchedulerEnv = {
    now: () => t,
    post: (fn) => void tasks.push(fn),
    timer: (fn, ms) => {
      const entry = { at: t + ms, fn };
      timers.push(entry);
      return () => timers.splice(timers.indexOf(entry), 1);
    },
    afterTask: (fn) => void microtasks.push(fn),
  };
  const scheduler = new OutputScheduler(env);
  /** One of xterm's write buffers; `msPerUnit` is its parse speed. */
  function terminal(name: string, msPerUnit: number) {
    const buffer: [string, (() => void) | undefined][] = [];
    let running = false;
    const run = () => {
      running = true;
      while (buffer.length) {
        const [data, cb] = buffer.shift()!;
        t += data.length * msPerUnit;
        log.push(`${name}:${data.length}`);
        cb?.();
      }
      running = false;
    };
    return {
      parsed: [] as string[],
      write(data: string, cb?: () => void) {
        const wasIdle = buffer.length === 0 && !running;
        buffer.push([data, () => (this.parsed.push(data), cb?.())]);
        if (wasIdle) tasks.push(run);
      },
    };
  }
  /** Runs tasks (then due timers) until none is left or `until` holds; answers the task count. */
  function runAll(until: () => boolean = () => false): number {
    let n = 0;
    for (;;) {
      if (until()) return n;
      const task = tasks.shift();
      if (task) {
        const start = t;
        task();
        if (t > start) slices.push([start, t - start]);
        while (microtasks.length) microtasks.shift()!();
        n += 1;
        continue;
      }
      timers.sort((a, b) => a.at - b.at);
      const timer = timers.shift();
      if (!timer) return n;
      t = Math.max(t, timer.at);
      timer.fn();
      while (microtasks.length) microtasks.shift()!();
    }
  }
  return { scheduler, terminal, runAll, log, slices, now: () => t };
}

describe("chunkEnd", () => {
  it.each([
    ["short text stays whole", "abc", 0, 4, 3],
    ["a chunk of the size", "abcdef", 0, 3, 3],
    ["from an offset", "abcdef", 3, 3, 6],
    // "a" + U+1F600 (a surrogate pair) + "b": the pair is never cut.
    ["pair kept whole", "a\u{1F600}b", 0, 2, 1],
    ["a lone pair stays whole", "\u{1F600}x", 0, 1, 2],
  ])("%s", (_name, text, start, size, end) => {
    expect(chunkEnd(text, start, size)).toBe(end);
  });
});

describe("OutputScheduler", () => {
  it("hands xterm every character once, in order, and acknowledges each part as it is parsed", () => {
    const page = fakePage();
    const term = page.terminal("a", 0.0001);
    const stream = page.scheduler.streamFor(term);
    const shown: number[] = [];
    const text = "x".repeat(50_000) + "\u{1F600}".repeat(10_000) + "end";
    stream.write(text, { bytes: text.length, shown: (part) => shown.push(part ?? 1) });
    stream.write("and the page's own line\r\n");
    page.runAll();
    expect(term.parsed.join("")).toBe(text + "and the page's own line\r\n");
    expect(shown.at(-1)).toBe(1);
    expect([...shown].sort((x, y) => x - y)).toEqual(shown); // cumulative, never back
    expect(stream.busy).toBe(false);
  });

  it("parses in slices of about SLICE_MS and at most FRAME_BUDGET_MS of each frame", () => {
    const page = fakePage();
    const term = page.terminal("a", 0.001); // 1 ms for 1000 units
    page.scheduler.streamFor(term).write("y".repeat(200_000));
    page.runAll();
    expect(term.parsed.join("").length).toBe(200_000);
    const chunkMs = 32 * 1024 * 0.001;
    expect(Math.max(...page.slices.map(([, ms]) => ms))).toBeLessThanOrEqual(SLICE_MS + chunkMs);
    // Any FRAME_MS from the start of a slice holds at most the budget (and the slice that
    // crosses it).
    for (const [start] of page.slices) {
      const inFrame = page.slices.filter(([s]) => s >= start && s < start + FRAME_MS).reduce((sum, [, ms]) => sum + ms, 0);
      expect(inFrame).toBeLessThanOrEqual(FRAME_BUDGET_MS + SLICE_MS + chunkMs);
    }
    // The budget leaves time: the whole text took noticeably longer than its parsing.
    expect(page.now()).toBeGreaterThan(200 * (FRAME_MS / FRAME_BUDGET_MS) * 0.9);
  });

  it("gives two flooding terminals slices in turn, and an idle one's output goes ahead of both", () => {
    const page = fakePage();
    const a = page.terminal("a", 0.001);
    const b = page.terminal("b", 0.001);
    const c = page.terminal("c", 0.001);
    page.scheduler.streamFor(a).write("a".repeat(100_000));
    page.scheduler.streamFor(b).write("b".repeat(100_000));
    page.runAll(() => page.log.length > 40);
    const owners = page.log.map((entry) => entry[0]).join("");
    expect(owners).toMatch(/a+b+a+b+/); // both progress, turn by turn
    // A key's echo in a third terminal: parsed in the next task, not after the floods.
    const logged = page.log.length;
    page.scheduler.streamFor(c).write("x");
    page.runAll(() => c.parsed.length > 0);
    const before = page.log.slice(logged).filter((entry) => !entry.startsWith("c")).length;
    expect(c.parsed).toEqual(["x"]);
    expect(before).toBeLessThan(30); // at most the slice that was running
  });

  it("asks for a window of WINDOW_PARSE_MS of the measured parse rate, within bounds", () => {
    const cases: [string, number, number][] = [
      ["1000 units a ms", 0.001, 1000 * WINDOW_PARSE_MS],
      ["very fast", 0.000005, MAX_WINDOW],
      ["very slow", 0.01, MIN_WINDOW],
    ];
    for (const [name, msPerUnit, want] of cases) {
      const page = fakePage();
      const term = page.terminal("a", msPerUnit);
      const asked: number[] = [];
      const stream = page.scheduler.streamFor(term);
      for (let i = 0; i < 20; i++) {
        stream.write("z".repeat(100_000), { bytes: 100_000, shown: () => undefined }, (w) => asked.push(w));
        page.runAll();
      }
      expect(asked.at(-1), name).toBeCloseTo(want, -Math.log10(want) + 1.5);
    }
  });

  it("stops handing output to a terminal that was dropped", () => {
    const page = fakePage();
    const term = page.terminal("a", 0.001);
    const stream = page.scheduler.streamFor(term);
    stream.write("q".repeat(100_000));
    page.runAll(() => term.parsed.length > 2);
    stream.drop();
    page.runAll();
    const parsed = term.parsed.join("").length;
    stream.write("more");
    page.runAll();
    expect(term.parsed.join("").length).toBe(parsed);
    expect(parsed).toBeLessThan(100_000);
  });
});
