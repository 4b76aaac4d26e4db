import { describe, expect, it } from "vitest";
import { StorageKeys } from "./storage";
import { settingsChangedBy } from "./storageSync";

describe("settingsChangedBy", () => {
  it.each([
    [StorageKeys.language, ["language"]],
    [StorageKeys.terminalThemeName, ["terminal"]],
    [StorageKeys.terminalScrollback, ["terminal"]],
    [StorageKeys.terminalFontSize, ["terminal"]],
    [StorageKeys.snippets, ["snippets"]],
    [StorageKeys.skills, ["skills"]],
    [StorageKeys.hiddenSkillIds, ["hiddenSkills"]],
    // A window's own view of its lists, what the back end holds, and keys the page does not know.
    [StorageKeys.hostViewMode, []],
    [StorageKeys.sftpSortName, []],
    [StorageKeys.aiBaseUrl, []],
    ["toString", []],
    ["", []],
  ])("a change of %j reloads %j", (key, settings) => {
    expect(settingsChangedBy(key)).toEqual(settings);
  });

  it("a cleared storage reloads every shared setting once", () => {
    expect(settingsChangedBy(null).sort()).toEqual(["hiddenSkills", "language", "skills", "snippets", "terminal"]);
  });
});
