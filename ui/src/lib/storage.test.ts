import { beforeEach, describe, expect, it, vi } from "vitest";
import * as storage from "./storage";

/** A Map-backed local storage; `failWrites` makes every setItem throw like a full store. */
function fakeStorage(initial: Record<string, string> = {}, failWrites = false): Storage {
  const map = new Map(Object.entries(initial));
  return {
    get length() {
      return map.size;
    },
    key: (i: number) => Array.from(map.keys())[i] ?? null,
    getItem: (k: string) => map.get(k) ?? null,
    setItem: (k: string, v: string) => {
      if (failWrites) throw new DOMException("quota", "QuotaExceededError");
      map.set(k, String(v));
    },
    removeItem: (k: string) => void map.delete(k),
    clear: () => map.clear(),
  };
}

const THEMES = ["Default", "Korvane Dark", "Dracula"];

beforeEach(() => {
  vi.unstubAllGlobals();
});

describe("readers on an empty storage", () => {
  it("give the defaults", () => {
    vi.stubGlobal("localStorage", fakeStorage());
    expect({
      language: storage.readLanguage(),
      theme: storage.readTerminalThemeName(THEMES),
      scrollback: storage.readTerminalScrollback(),
      fontSize: storage.readTerminalFontSize(),
      baseUrl: storage.readAiBaseUrl(),
      model: storage.readAiModel(),
      snippets: storage.readSnippets(),
      skills: storage.readUserSkills(),
      hidden: storage.readHiddenSkillIds(),
      hostSort: storage.readHostSortName(),
      hostView: storage.readHostViewMode(),
      sftpView: storage.readSftpViewMode(),
      sftpSort: storage.readSftpSortName(),
    }).toEqual({
      language: "en",
      theme: "Default",
      scrollback: 2000,
      fontSize: 14,
      baseUrl: "",
      model: "gpt-4o-mini",
      snippets: [],
      skills: [],
      hidden: [],
      hostSort: "none",
      hostView: "grid",
      sftpView: "grid",
      sftpSort: "none",
    });
  });

  it("give the defaults when storage itself is unavailable", () => {
    vi.stubGlobal("localStorage", undefined);
    expect(storage.readLanguage()).toBe("en");
    expect(storage.readTerminalFontSize()).toBe(14);
    expect(() => storage.writeLanguage("zh")).not.toThrow();
  });
});

describe("readers validate stored values", () => {
  const cases: [string, Record<string, string>, () => unknown, unknown][] = [
    ["language zh", { language: "zh" }, storage.readLanguage, "zh"],
    ["language fr", { language: "fr" }, storage.readLanguage, "en"],
    ["known theme", { terminalThemeName: "Dracula" }, () => storage.readTerminalThemeName(THEMES), "Dracula"],
    ["unknown theme", { terminalThemeName: "Nope" }, () => storage.readTerminalThemeName(THEMES), "Default"],
    ["theme with other casing", { terminalThemeName: "dracula" }, () => storage.readTerminalThemeName(THEMES), "Default"],
    ["scrollback number", { terminalScrollback: "5000" }, storage.readTerminalScrollback, 5000],
    ["scrollback zero", { terminalScrollback: "0" }, storage.readTerminalScrollback, 0],
    ["scrollback empty", { terminalScrollback: "" }, storage.readTerminalScrollback, 2000],
    ["scrollback text", { terminalScrollback: "lots" }, storage.readTerminalScrollback, 2000],
    ["scrollback negative", { terminalScrollback: "-5" }, storage.readTerminalScrollback, 2000],
    ["font size", { terminalFontSize: "18" }, storage.readTerminalFontSize, 18],
    ["font size too large", { terminalFontSize: "200" }, storage.readTerminalFontSize, 14],
    ["font size fraction", { terminalFontSize: "12.5" }, storage.readTerminalFontSize, 14],
    ["model stored", { aiModel: "llama3" }, storage.readAiModel, "llama3"],
    ["snippets not an array", { mirelkovan_snippets: '{"id":"1"}' }, storage.readSnippets, []],
    ["snippets not JSON", { mirelkovan_snippets: "[{" }, storage.readSnippets, []],
    [
      "snippets with broken items",
      { mirelkovan_snippets: '[{"id":"1","name":"ls","code":"ls -la","tags":[]},null,"x",3]' },
      storage.readSnippets,
      [{ id: "1", name: "ls", code: "ls -la", tags: [] }],
    ],
    [
      "skills drop built-ins and read copy as show",
      {
        mirelkovan_skills: JSON.stringify([
          { id: "builtin:翻译", name: "翻译", resultAction: "show" },
          { id: "skill-1", name: "a", resultAction: "copy" },
          { id: "skill-2", name: "b", resultAction: "insert" },
        ]),
      },
      storage.readUserSkills,
      [
        { id: "skill-1", name: "a", resultAction: "show" },
        { id: "skill-2", name: "b", resultAction: "insert" },
      ],
    ],
    ["skills not an array", { mirelkovan_skills: '"x"' }, storage.readUserSkills, []],
    ["skills with an item lacking a text id", { mirelkovan_skills: '[{"id":"skill-1"},{"id":2}]' }, storage.readUserSkills, []],
    ["skills with an item that is no record", { mirelkovan_skills: '[{"id":"skill-1"},null]' }, storage.readUserSkills, []],
    ["hidden ids keep only texts", { mirelkovan_hidden_skill_ids: '["builtin:翻译",1,null,"skill-2"]' }, storage.readHiddenSkillIds, ["builtin:翻译", "skill-2"]],
    ["host sort used as read", { mirel_host_sort_name: "sideways" }, storage.readHostSortName, "sideways"],
    ["sftp view used as read", { mirel_sftp_view_mode: "list" }, storage.readSftpViewMode, "list"],
  ];

  it.each(cases)("%s", (_name, stored, read, expected) => {
    vi.stubGlobal("localStorage", fakeStorage(stored));
    expect(read()).toEqual(expected);
  });
});

describe("writers", () => {
  it("store what the readers read back", () => {
    const store = fakeStorage();
    vi.stubGlobal("localStorage", store);
    storage.writeLanguage("zh");
    storage.writeTerminalScrollback("");
    storage.writeTerminalFontSize(20);
    storage.writeAiSettings("  https://api.example.test/v1 ", "   ");
    storage.writeUserSkills([{ id: "builtin:翻译" }, { id: "skill-9" }]);
    storage.writeHiddenSkillIds(new Set(["skill-9"]));
    expect(store.getItem("language")).toBe("zh");
    expect(store.getItem("terminalScrollback")).toBe("");
    expect(storage.readTerminalScrollback()).toBe(2000);
    expect(storage.readTerminalFontSize()).toBe(20);
    expect(store.getItem("aiBaseUrl")).toBe("https://api.example.test/v1");
    expect(store.getItem("aiModel")).toBe("gpt-4o-mini");
    expect(store.getItem("mirelkovan_skills")).toBe('[{"id":"skill-9"}]');
    expect(storage.readHiddenSkillIds()).toEqual(["skill-9"]);
  });

  it("ignore a storage that refuses writes", () => {
    vi.stubGlobal("localStorage", fakeStorage({}, true));
    expect(() => {
      storage.writeSnippets([{ id: "1" }]);
      storage.writeUserSkills([{ id: "skill-1" }]);
      storage.writeHiddenSkillIds(["a"]);
      storage.writeTerminalThemeName("Dracula");
    }).not.toThrow();
  });

  it("never store the AI key, and hand over a key an older page left behind once", () => {
    const store = fakeStorage({ aiApiKey: "sk-old" });
    vi.stubGlobal("localStorage", store);
    storage.writeAiSettings("https://api.example.test", "m");
    expect(store.getItem("aiApiKey")).toBe("sk-old");
    expect(storage.takeLegacyAiApiKey()).toBe("sk-old");
    expect(store.getItem("aiApiKey")).toBeNull();
    expect(storage.takeLegacyAiApiKey()).toBeNull();
    expect(Object.values(storage.StorageKeys)).not.toContain("aiApiKey");
  });
});
