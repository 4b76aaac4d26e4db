import { describe, expect, it } from "vitest";
import { cutTestError } from "./aiRules";
import { toStoreArgs } from "../app/useAiSettings";

describe("cutTestError", () => {
  it.each([
    ["short", "short"],
    ["x".repeat(500), "x".repeat(500)],
    ["y".repeat(501), "y".repeat(500) + "…"],
    ["z".repeat(600), "z".repeat(500) + "…"],
    // Characters outside the basic plane count once and are never split.
    ["😀".repeat(501), "😀".repeat(500) + "…"],
  ])("%#", (text, shown) => {
    expect(cutTestError(text)).toBe(shown);
  });
});

describe("toStoreArgs", () => {
  it("trims URL and model, keeps the key as typed, defaults a blank model", () => {
    expect(toStoreArgs({ baseUrl: "  https://ai.lan/v1 ", apiKey: " sk-1 ", model: "   " })).toEqual({
      baseUrl: "https://ai.lan/v1",
      apiKey: " sk-1 ",
      model: "gpt-4o-mini",
    });
    expect(toStoreArgs({ baseUrl: "", apiKey: "", model: " m " }).model).toBe("m");
  });
});
