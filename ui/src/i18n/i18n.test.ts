import { describe, expect, it } from "vitest";
import { en } from "./en";
import { zh } from "./zh";
import { fillPlaceholder, textOr } from "./texts";

type Tree = { [key: string]: string | Tree };

function leaves(tree: Tree, prefix = ""): Map<string, unknown> {
  const out = new Map<string, unknown>();
  for (const [key, value] of Object.entries(tree)) {
    const path = prefix ? `${prefix}.${key}` : key;
    if (typeof value === "object" && value !== null) leaves(value, path).forEach((v, k) => out.set(k, v));
    else out.set(path, value);
  }
  return out;
}

describe("dictionaries", () => {
  const english = leaves(en);
  const chinese = leaves(zh);

  it("have the same keys in both languages, every one a non-empty text", () => {
    expect([...chinese.keys()].sort()).toEqual([...english.keys()].sort());
    expect(english.size).toBe(274);
    for (const [path, text] of [...english, ...chinese]) {
      expect(typeof text, path).toBe("string");
      expect((text as string).length, path).toBeGreaterThan(0);
    }
  });

  it("hold placeholders only where the page fills them", () => {
    const withBraces = (map: Map<string, unknown>) =>
      [...map].filter(([, text]) => /\{/.test(text as string)).map(([path]) => path).sort();
    const expected = ["hostList.deleteGroupConfirm", "verification.authenticityWarning", "verification.fingerprint"];
    expect(withBraces(english)).toEqual(expected);
    expect(withBraces(chinese)).toEqual(expected);
  });
});

describe("fillPlaceholder", () => {
  it.each([
    ["Delete group “{name}”?", "{name}", "ops", "Delete group “ops”?"],
    ["{name} and {name}", "{name}", "a", "a and {name}"],
    ["The authenticity of {{host}} can not be established.", "{{host}}", "10.0.0.5",
      "The authenticity of 10.0.0.5 can not be established."],
    ["Delete group “{name}”?", "{name}", "$&-$1", "Delete group “$&-$1”?"],
    ["no placeholder", "{name}", "x", "no placeholder"],
  ])("%s with %s = %s", (text, placeholder, value, result) => {
    expect(fillPlaceholder(text, placeholder, value)).toBe(result);
  });
});

describe("textOr", () => {
  it("falls back only when the key is missing", () => {
    expect(textOr(en.settings.shortcuts, "clearScreen", "clearScreen")).toBe("Clear terminal");
    expect(textOr(en.settings.shortcuts, "noSuchRow", "noSuchRow")).toBe("noSuchRow");
  });
});
