import { describe, expect, it } from "vitest";
import { cdCommand, parseOsc7, usableDirectory } from "./osc7";

const report = (payload: string, end = "\x07") => `prompt\x1b]7;${payload}${end}$ `;

describe("parseOsc7", () => {
  it.each([
    ["file URL, host ignored, percent-decoded", report("file://host/home/a%20b"), "/home/a b"],
    ["plain path", report("/tmp"), "/tmp"],
    ["whitespace around the payload", report("  /var/log \t"), "/var/log"],
    ["only the first report counts", report("/one") + report("/two"), "/one"],
    ["ended by ESC \\ instead of BEL", report("/tmp", "\x1b\\"), null],
    ["no terminator in this chunk", "\x1b]7;file://h/home/us", null],
    ["file URL without a path", report("file://host"), null],
    ["bad percent sequence", report("file://h/tmp/%zz"), null],
    ["empty payload", report("  "), null],
    ["no report at all", "plain output\x07", null],
  ])("%s", (_name, text, expected) => {
    expect(parseOsc7(text)).toBe(expected);
  });

  it.each([
    ["encoded line feed", "file://h/tmp/x%0Arm%20-rf%20~"],
    ["encoded carriage return", "file://h/tmp/%0D"],
    ["raw tab in a plain path", "/tmp/a\tb"],
    ["raw newline in a file URL", "file://h/tmp/\nwhoami"],
    ["DEL", "/tmp/\x7f"],
    ["encoded C1 (U+009B)", "file://h/tmp/%C2%9B"],
  ])("refuses a directory with control characters: %s", (_name, payload) => {
    expect(parseOsc7(report(payload))).toBeNull();
  });
});

describe("start directories", () => {
  it("quotes single quotes so the directory reaches the shell unchanged", () => {
    expect(cdCommand("/srv/it's here")).toBe("cd '/srv/it'\"'\"'s here'\n");
  });

  it("uses only trimmed directories without control characters", () => {
    expect(usableDirectory("  /home/x ")).toBe("/home/x");
    expect(usableDirectory("")).toBeNull();
    expect(usableDirectory(undefined)).toBeNull();
    expect(usableDirectory("/tmp\n; reboot")).toBeNull();
    expect(usableDirectory("C:\\Users\\\u0085x")).toBeNull();
  });
});
