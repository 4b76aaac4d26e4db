import { describe, expect, it } from "vitest";
import { cdCommand, parseOsc7, usableDirectory } from "./osc7";

const report = (payload: string, end = "\x07") => `prompt\x1b]7;${payload}${end}$ `;

describe("parseOsc7", () => {
  it.each([
    ["file URL, host ignored, percent-decoded", report("file://host/home/a%20b"), "/home/a b"],
    ["whitespace around the payload", report("  file:///var/log \t"), "/var/log"],
    ["only the first report counts", report("file://h/one") + report("file://h/two"), "/one"],
    ["letters of any script and the safe signs", report("file://h/srv/数据/Ünï_1.2-3+4,5@6=7~8%259:0"), "/srv/数据/Ünï_1.2-3+4,5@6=7~8%9:0"],
    ["ended by ESC \\ instead of BEL", report("file://h/tmp", "\x1b\\"), null],
    ["no terminator in this chunk", "\x1b]7;file://h/home/us", null],
    ["file URL without a path", report("file://host"), null],
    ["bad percent sequence", report("file://h/tmp/%zz"), null],
    ["empty payload", report("  "), null],
    ["no report at all", "plain output\x07", null],
  ])("%s", (_name, text, expected) => {
    expect(parseOsc7(text)).toBe(expected);
  });

  // Each of these would otherwise be typed into the user's shell inside `cd '…'`.
  it.each([
    ["a plain path instead of a file URL", "/tmp"],
    ["a bare command", "x'; touch /tmp/pwned; '"],
    ["a single quote", "file://h/tmp/it's"],
    ["an encoded single quote", "file://h/tmp/a%27%3Btouch%20pwned%3B%27"],
    ["a backslash that escapes the quote in fish", "file://h/tmp/a%5C%27%3Btouch%20x%3B%23"],
    ["a dollar sign", "file://h/tmp/$(id)"],
    ["a backquote", "file://h/tmp/%60id%60"],
    ["an exclamation mark (history in tcsh)", "file://h/tmp/!!"],
    ["an encoded line feed", "file://h/tmp/x%0Arm%20-rf%20~"],
    ["an encoded carriage return", "file://h/tmp/%0D"],
    ["a raw newline", "file://h/tmp/\nwhoami"],
    ["DEL", "file://h/tmp/%7F"],
    ["an encoded C1 control (U+009B)", "file://h/tmp/%C2%9B"],
    ["a right-to-left override", "file://h/tmp/%E2%80%AEtxt"],
    ["a semicolon and a pipe", "file://h/tmp/a;b|c"],
    ["another scheme", "http://h/tmp"],
  ])("ignores %s", (_name, payload) => {
    expect(parseOsc7(report(payload))).toBeNull();
  });
});

describe("start directories", () => {
  it("quotes single quotes so the directory reaches the shell unchanged", () => {
    expect(cdCommand("/srv/it's here")).toBe("cd '/srv/it'\"'\"'s here'\n");
  });

  it("uses only trimmed, safe absolute directories", () => {
    expect(usableDirectory("  /home/x ")).toBe("/home/x");
    expect(usableDirectory("")).toBeNull();
    expect(usableDirectory(undefined)).toBeNull();
    expect(usableDirectory("relative/dir")).toBeNull();
    expect(usableDirectory("/tmp\n; reboot")).toBeNull();
    expect(usableDirectory("/srv/it's")).toBeNull();
  });
});
