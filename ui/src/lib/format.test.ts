import { describe, expect, it } from "vitest";
import { formatBytes, formatDuration, formatUptime, osDisplayName, skillOs } from "./format";

describe("formatBytes", () => {
  it.each([
    [0, "0 B"],
    [0.4, "0 B"],
    [0.6, "1 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1536, "2 KB"],
    [1048575, "1024 KB"],
    [1572864, "1.5 MB"],
    [1048576 * 10.04, "10 MB"],
    [2147483648, "2 GB"],
    [1024 ** 4, "1 TB"],
    [1024 ** 5, "1024 TB"],
    [1024 ** 6, "1048576 TB"],
    [-5, "0 B"],
    [Number.NaN, "0 B"],
  ])("%d bytes is %s", (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});

describe("formatDuration and formatUptime", () => {
  it.each([
    [0, "0s"],
    [59999, "59s"],
    [60000, "1m"],
    [3599999, "59m"],
    [3600000, "1h 0m"],
    [86399999, "23h 59m"],
    [86400000, "1d 0h 0m"],
    [183840000 + 59000, "2d 3h 4m"],
    [-1, "—"],
    [Number.NaN, "—"],
    [Number.POSITIVE_INFINITY, "—"],
  ])("duration of %d ms is %s", (ms, text) => {
    expect(formatDuration(ms)).toBe(text);
  });

  it.each([
    [0, "0m"],
    [59, "0m"],
    [60, "1m"],
    [3600, "1h 0m"],
    [183840, "2d 3h 4m"],
  ])("uptime of %d s is %s", (seconds, text) => {
    expect(formatUptime(seconds)).toBe(text);
  });
});

describe("operating-system names", () => {
  it.each([
    [undefined, "—", ""],
    ["  ", "—", "  "],
    ["rocky", "Rocky", "Rocky"],
    ["Apple", "macOS", "macOS"],
    ["macos", "macOS", "macOS"],
    ["windows", "Windows", "Windows"],
    ["linux", "Linux", "Linux"],
    ["linuxmint", "Linuxmint", "Linuxmint"],
    [" ubuntu ", "Ubuntu", " ubuntu "],
    ["RHEL", "RHEL", "Rhel"],
  ])("%j shows as %j and reads %j in a skill prompt", (icon, shown, inPrompt) => {
    expect(osDisplayName(icon)).toBe(shown);
    expect(skillOs(icon)).toBe(inPrompt);
  });
});
