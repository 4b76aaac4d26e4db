import { describe, expect, it } from "vitest";
import { outputPieces, writeOutput } from "./outputPieces";

describe("outputPieces", () => {
  it.each([
    ["short text stays whole", "abc", 4, ["abc"]],
    ["exact multiple", "abcdef", 3, ["abc", "def"]],
    ["remainder last", "abcdefg", 3, ["abc", "def", "g"]],
    // "a" + U+1F600 (a surrogate pair) + "b": the pair is never cut.
    ["pair kept whole", "a\u{1F600}b", 2, ["a", "\u{1F600}", "b"]],
    ["pair at the start of a piece", "\u{1F600}\u{1F600}", 3, ["\u{1F600}", "\u{1F600}"]],
  ])("%s", (_name, text, size, want) => {
    expect(outputPieces(text, size)).toEqual(want);
    expect(outputPieces(text, size).join("")).toBe(text);
  });
});

describe("writeOutput", () => {
  it("calls back once, with the last piece", () => {
    const writes: [string, (() => void) | undefined][] = [];
    let parsed = 0;
    writeOutput({ write: (data, cb) => writes.push([data as string, cb]) }, "x".repeat(70_000), () => parsed++);
    expect(writes.map(([d]) => d.length)).toEqual([32768, 32768, 4464]);
    expect(writes.slice(0, -1).every(([, cb]) => cb === undefined)).toBe(true);
    writes.at(-1)![1]!();
    expect(parsed).toBe(1);
  });
});
