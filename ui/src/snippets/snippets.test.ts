import { afterEach, describe, expect, it, vi } from "vitest";
import { loadSnippets, searchSnippets, snippetRunText, withoutSnippet, withSavedSnippet, type Snippet } from "./snippets";

const snippet = (id: string, name: string, code: string, tags: string[] = []): Snippet => ({ id, name, code, tags });

describe("snippets", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("saves in place or appends with a fresh id, and deletes by id", () => {
    const list = [snippet("1", "a", "ls"), snippet("2", "b", "df")];
    expect(withSavedSnippet(list, snippet("1", "a2", "ls -la"), 9)).toEqual([snippet("1", "a2", "ls -la"), list[1]]);
    expect(withSavedSnippet(list, snippet("", "c", "du"), 9)).toEqual([...list, snippet("9", "c", "du")]);
    expect(withoutSnippet(list, "1")).toEqual([list[1]]);
  });

  it("searches name, code and tags without regard to case", () => {
    const list = [snippet("1", "Disk", "df -h"), snippet("2", "logs", "journalctl -U nginx"), snippet("3", "x", "y", ["Backup"])];
    expect(searchSnippets(list, "NGINX").map((s) => s.id)).toEqual(["2"]);
    expect(searchSnippets(list, "disk").map((s) => s.id)).toEqual(["1"]);
    expect(searchSnippets(list, "back").map((s) => s.id)).toEqual(["3"]);
    expect(searchSnippets(list, " ")).toHaveLength(3);
  });

  it.each([
    ["ls", "ls\r"],
    ["ls\r", "ls\r"],
    ["ls\n", "ls\n\r"],
    ["", "\r"],
  ])("runs %j as %j", (code, sent) => {
    expect(snippetRunText(code)).toBe(sent);
  });

  it("reads stored snippets with odd members as usable records", () => {
    const stored = '[{"id":1,"name":"n","code":"c","tags":"t"},{"id":"2","name":null,"code":"x","tags":["a",3]}]';
    vi.stubGlobal("localStorage", { getItem: () => stored, setItem: () => undefined, removeItem: () => undefined });
    expect(loadSnippets()).toEqual([snippet("1", "n", "c"), snippet("2", "", "x", ["a"])]);
  });
});
