import { describe, expect, it } from "vitest";
import { terminalThemes, themeByName } from "./terminalThemes";

describe("terminal themes", () => {
  it("are 17 uniquely named records of CSS colours, Default first", () => {
    expect(terminalThemes).toHaveLength(17);
    expect(new Set(terminalThemes.map((theme) => theme.name)).size).toBe(17);
    expect(terminalThemes[0].name).toBe("Default");
    for (const theme of terminalThemes) {
      const { name, ...colours } = theme;
      expect(Object.keys(colours).length, name).toBeGreaterThanOrEqual(20);
      for (const [key, value] of Object.entries(colours)) {
        expect(value, `${name}.${key}`).toMatch(/^(#[0-9a-fA-F]{6}|rgba\(\d+, \d+, \d+, [\d.]+\))$/);
      }
    }
  });

  it("give only Korvane Dark a cursor accent", () => {
    expect(terminalThemes.filter((theme) => theme.cursorAccent).map((theme) => theme.name)).toEqual(["Korvane Dark"]);
  });

  it.each([["Dracula", "Dracula"], ["Solarized", "Default"], ["", "Default"], [null, "Default"]])(
    "name %j selects %s",
    (name, selected) => expect(themeByName(name).name).toBe(selected),
  );
});
