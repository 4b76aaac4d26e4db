import { describe, expect, it } from "vitest";
import { MAX_WINDOW, MIN_WINDOW, OUTPUT_AHEAD_MS, OutputPacer, outputChunks } from "./outputChunks";

describe("outputChunks", () => {
  it.each([
    ["short text stays whole", "abc", 4, ["abc"]],
    ["exact multiple", "abcdef", 3, ["abc", "def"]],
    ["remainder last", "abcdefg", 3, ["abc", "def", "g"]],
    // "a" + U+1F600 (a surrogate pair) + "b": the pair is never cut.
    ["pair kept whole", "a\u{1F600}b", 2, ["a", "\u{1F600}", "b"]],
    ["pair at the start of a chunk", "\u{1F600}\u{1F600}", 3, ["\u{1F600}", "\u{1F600}"]],
  ])("%s", (_name, text, size, want) => {
    expect(outputChunks(text, size)).toEqual(want);
    expect(outputChunks(text, size).join("")).toBe(text);
  });
});

/** A terminal that parses when told to, at a clock the test moves. */
function fakeTerminal() {
  const queue: [string, (() => void) | undefined][] = [];
  return {
    queue,
    write: (data: string | Uint8Array, cb?: () => void) => void queue.push([data as string, cb]),
    /** Parses everything queued, `msPerChar` each. */
    parse(clock: { t: number }, msPerChar: number) {
      while (queue.length) {
        const [data, cb] = queue.shift()!;
        clock.t += data.length * msPerChar;
        cb?.();
      }
    },
  };
}

describe("OutputPacer", () => {
  it("reports parsed chunks as they go and the whole text once", () => {
    const clock = { t: 0 };
    const term = fakeTerminal();
    const parts: number[] = [];
    new OutputPacer(() => clock.t).write(term, "x".repeat(70_000), { bytes: 70_000, shown: (p) => parts.push(p ?? 1) });
    expect(term.queue.map(([d]) => d.length)).toEqual([32768, 32768, 4464]);
    term.parse(clock, 0.001);
    expect(parts).toEqual([32768 / 70_000, 65536 / 70_000, 1]);
  });

  it("asks for a window of the measured rate, within bounds, only when it changes enough", () => {
    const clock = { t: 0 };
    const term = fakeTerminal();
    const asked: number[] = [];
    const pacer = new OutputPacer(() => clock.t);
    const send = (chars: number, msPerChar: number) => {
      pacer.write(term, "y".repeat(chars), { bytes: chars, shown: () => undefined }, (w) => asked.push(w));
      term.parse(clock, msPerChar);
    };
    send(100_000, 0.001); // 1000 bytes/ms: a window of OUTPUT_AHEAD_MS of that
    expect(asked).toEqual([1000 * OUTPUT_AHEAD_MS]);
    send(100_000, 0.001); // the same rate: no new request
    send(1000, 10); // too short to measure
    expect(asked.length).toBe(1);
    for (let i = 0; i < 20; i++) send(100_000, 0.00001); // very fast: the largest window
    expect(asked.at(-1)).toBe(MAX_WINDOW);
    for (let i = 0; i < 20; i++) send(100_000, 0.01); // very slow: the smallest
    expect(asked.at(-1)).toBe(MIN_WINDOW);
  });
});
