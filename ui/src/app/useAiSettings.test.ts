import { describe, expect, it } from "vitest";
import { followStore, fromStore, localIsConfigured, storeIsConfigured } from "./useAiSettings";

describe("AI settings alignment", () => {
  it.each([
    [{ base_url: "", api_key: "", model: "gpt-4o-mini" }, true],
    [{ base_url: "", api_key: "", model: "  " }, false],
    [{ base_url: " ", api_key: "", model: "" }, false],
    [{ base_url: "", api_key: "k", model: "" }, true],
    [{ base_url: "https://x", api_key: "", model: "" }, true],
    [{ base_url: "", api_key: "" }, true],
  ])("store %j counts as configured: %s", (config, configured) => {
    expect(storeIsConfigured(config)).toBe(configured);
  });

  it("reads the store's model trimmed, the default when empty", () => {
    expect(fromStore({ base_url: null, api_key: "k", model: "  m  " })).toEqual({ baseUrl: "", apiKey: "k", model: "m" });
    expect(fromStore({ base_url: "u", api_key: "", model: " " }).model).toBe("gpt-4o-mini");
  });

  it("counts local values with a key, a URL or a model", () => {
    expect(localIsConfigured({ baseUrl: " ", apiKey: "", model: " " })).toBe(false);
    expect(localIsConfigured({ baseUrl: "", apiKey: " ", model: "" })).toBe(true);
  });

  it.each([
    // This window saved: the fields stand for the store's settings and stay as typed.
    ["saved here", { baseUrl: " u ", apiKey: "k", model: "  " }, { baseUrl: "old", apiKey: "", model: "m" }, "agree"],
    // Another window saved or imported while nothing was typed here: the fields follow.
    ["untouched", { baseUrl: "old", apiKey: "", model: "m" }, { baseUrl: "old", apiKey: "", model: "m" }, "adopt"],
    // Typing not yet saved stays.
    ["typing", { baseUrl: "typed", apiKey: "", model: "m" }, { baseUrl: "old", apiKey: "", model: "m" }, "keep"],
  ] as const)("after a store change, fields %s: %s", (_, fields, agreed, expected) => {
    expect(followStore(fields, agreed, { baseUrl: "u", apiKey: "k", model: "gpt-4o-mini" })).toBe(expected);
  });
});

