import { describe, expect, it } from "vitest";
import { isBlockSelectionKey, matchKeyRule, wordJumpSequence, type KeyLike } from "./keyRules";

type Mods = Partial<Pick<KeyLike, "metaKey" | "ctrlKey" | "shiftKey" | "altKey">>;

const key = (k: string, mods: Mods = {}, type = "keydown"): KeyLike => ({
  type,
  key: k,
  metaKey: false,
  ctrlKey: false,
  shiftKey: false,
  altKey: false,
  ...mods,
});

const cmd = { metaKey: true };
const ctrlShift = { ctrlKey: true, shiftKey: true };

describe("terminal key rules", () => {
  it.each([
    // [platform, key, modifiers, expected action or null]
    ["mac", "k", cmd, "clear"],
    ["other", "K", ctrlShift, "clear"],
    ["other", "k", { ctrlKey: true }, null],
    ["mac", "k", { metaKey: true, ctrlKey: true }, null],
    ["mac", "=", cmd, "fontSizeUp"],
    ["other", "+", ctrlShift, "fontSizeUp"],
    ["mac", "-", cmd, "fontSizeDown"],
    ["other", "_", ctrlShift, null],
    ["other", ")", ctrlShift, null],
    ["mac", "0", cmd, "fontSizeReset"],
    ["mac", "r", cmd, "reconnect"],
    ["other", "R", ctrlShift, "reconnect"],
    ["mac", "r", { metaKey: true, shiftKey: true }, null],
    ["other", "r", { ctrlKey: true }, null],
    ["mac", "f", cmd, "search"],
    ["other", "F", ctrlShift, "search"],
    ["mac", "D", { metaKey: true, shiftKey: true }, "splitHorizontal"],
    ["other", "D", ctrlShift, "splitHorizontal"],
    ["mac", "d", cmd, "splitVertical"],
    ["other", "d", { ctrlKey: true }, null],
    ["other", "\\", { ctrlKey: true }, "splitVertical"],
    ["mac", "\\", cmd, "splitVertical"],
    ["other", "|", ctrlShift, null],
    ["mac", "a", cmd, "selectAll"],
    ["other", "A", ctrlShift, "selectAll"],
    ["other", "a", { ctrlKey: true }, null],
    ["mac", "5", cmd, "switchTab"],
    ["other", "1", { ctrlKey: true }, "switchTab"],
    ["other", "9", { ctrlKey: true, shiftKey: true, altKey: true }, "switchTab"],
    ["other", "0", { ctrlKey: true }, null],
    ["other", "c", { ctrlKey: true }, null],
    ["other", "x", {}, null],
  ] as const)("%s %s %o -> %s", (platform, k, mods, expected) => {
    expect(matchKeyRule(key(k, mods), platform === "mac")?.action ?? null).toBe(expected);
  });

  it("leaves the default of the tab-switch keys alone and ignores key-up", () => {
    expect(matchKeyRule(key("3", { ctrlKey: true }), false)?.preventDefault).toBe(false);
    expect(matchKeyRule(key("k", ctrlShift), false)?.preventDefault).toBe(true);
    expect(matchKeyRule(key("k", ctrlShift, "keyup"), false)).toBeNull();
    expect(matchKeyRule(key("1", { ctrlKey: true }, "keypress"), false)).toBeNull();
  });
});

describe("word jumps and block selection keys", () => {
  it("sends ESC b / ESC f for Alt+Left/Right alone", () => {
    expect(wordJumpSequence(key("ArrowLeft", { altKey: true }))).toBe("\x1bb");
    expect(wordJumpSequence(key("ArrowRight", { altKey: true }))).toBe("\x1bf");
    expect(wordJumpSequence(key("ArrowLeft", { altKey: true, shiftKey: true }))).toBeNull();
    expect(wordJumpSequence(key("ArrowUp", { altKey: true }))).toBeNull();
  });

  it("takes Meta or Ctrl with Shift and an arrow as block selection", () => {
    expect(isBlockSelectionKey(key("ArrowRight", ctrlShift))).toBe(true);
    expect(isBlockSelectionKey(key("ArrowUp", { metaKey: true, shiftKey: true }))).toBe(true);
    expect(isBlockSelectionKey(key("ArrowRight", { shiftKey: true }))).toBe(false);
    expect(isBlockSelectionKey(key("ArrowRight", { ctrlKey: true }))).toBe(false);
  });
});

describe("shortcut table display", () => {
  it("shows Ctrl and Alt outside macOS unless a row has its own text", async () => {
    const { terminalShortcuts, shortcutKeysLabel, shortcutDescription } = await import("./shortcuts");
    expect(terminalShortcuts).toHaveLength(20);
    const row = (name: string) => terminalShortcuts.find((r) => r.descriptionKey === name)!;
    expect(shortcutKeysLabel(row("splitHorizontal"), false)).toBe("Ctrl+Shift+D");
    expect(shortcutKeysLabel(row("switchTab"), false)).toBe("Ctrl+1–9");
    expect(shortcutKeysLabel(row("reverseSearch"), false)).toBe("Control+R");
    expect(shortcutKeysLabel(row("splitVertical"), false)).toBe("Ctrl+\\");
    expect(shortcutKeysLabel(row("splitVertical"), true)).toBe("Command+D");
    expect(shortcutDescription(row("search"), { search: "Search in terminal" })).toBe("Search in terminal");
    expect(shortcutDescription(row("search"), {})).toBe("search");
  });
});
