import { describe, expect, it } from "vitest";
import type { Host } from "../hosts/host";
import {
  applyProgress,
  fileKind,
  formatSize,
  formatTime,
  localBaseName,
  parentPath,
  pathBarText,
  pickerGroups,
  rangeNames,
  saveName,
} from "./sftpModel";

const host = (id: string, label: string, extra: Partial<Host> = {}): Host => ({
  id,
  label,
  address: `${id}.example`,
  port: 22,
  username: "root",
  ...extra,
});

describe("sizes and times", () => {
  it.each([
    [0, "0 B"],
    [512, "512 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1536, "2 KB"],
    [1_048_575, "1024 KB"],
    [1_048_576, "1 MB"],
    [1_572_864, "1.5 MB"],
    [1_099_511_627_776, "1 TB"],
    [1024 * 1_099_511_627_776, "1024 TB"],
  ])("%d bytes is %s", (bytes, text) => expect(formatSize(bytes)).toBe(text));

  it("shows local time without leading zeros in month and day", () => {
    const t = new Date(2024, 2, 5, 9, 7, 2).getTime() / 1000;
    expect(formatTime(t)).toBe("2024/3/5 09:07:02");
    expect(formatTime(0)).toBe("—");
  });
});

describe("rows", () => {
  it.each([
    ["a", "d", ["a", "b", "c", "d"]],
    ["d", "b", ["b", "c", "d"]],
    ["c", "c", ["c"]],
    [null, "c", ["c"]],
    ["gone", "b", ["b"]],
  ])("a Shift-click from %s to %s selects %j", (anchor, clicked, names) =>
    expect(rangeNames(["a", "b", "c", "d"], anchor, clicked)).toEqual(names),
  );

  it("walks up to the login folder", () => {
    expect(parentPath("a/b")).toBe("a");
    expect(parentPath("a")).toBe(".");
  });

  it.each([
    [null, ".", "/"],
    ["/home/me", ".", "/home/me"],
    ["/", "a", "/a"],
    ["/home/me/", "a/b", "/home/me/a/b"],
    [null, "a", "/a"],
  ])("path bar of %s and %s is %s", (home, path, text) => expect(pathBarText(home, path)).toBe(text));

  it.each([
    ["notes.TXT", "text"],
    ["x.tar", "archive"],
    ["run.sh", "code"],
    ["photo.jpeg", "image"],
    ["json", "code"],
    ["binary", "file"],
  ])("%s is a %s", (name, kind) => expect(fileKind({ name, is_dir: false })).toBe(kind));
});

describe("names", () => {
  it("offers only a clean last component in the save dialog", () => {
    expect(saveName("report.pdf")).toBe("report.pdf");
    expect(saveName("../../.bashrc")).toBe(".bashrc");
    expect(saveName("a\\b\u0007c\u009b")).toBe("bc");
    expect(saveName("..")).toBe("download");
  });

  it("takes the last part of a local path", () => {
    expect(localBaseName("/home/me/a.txt")).toBe("a.txt");
    expect(localBaseName("C:\\dir\\b.txt\\")).toBe("b.txt");
    expect(localBaseName("//")).toBe("file");
  });
});

describe("host picker", () => {
  const hosts = [
    host("h10", "web10", { group: "prod" }),
    host("h2", "web2", { group: "prod" }),
    host("l", "local", { method: "local" }),
    host("z", "Ümlaut", { username: "deploy" }),
    host("p0", "zero", { port: 0 }),
  ];

  it("lists SSH hosts only, in natural order; none and asc agree, desc reverses", () => {
    const view = (sort: string) =>
      pickerGroups(hosts, "", sort, "Ungrouped").map((g) => `${g.key}: ${g.hosts.map((h) => h.label).join(",")}`);
    expect(view("none")).toEqual(["prod: web2,web10", "Ungrouped: Ümlaut"]);
    expect(view("asc")).toEqual(view("none"));
    expect(view("desc")).toEqual(["prod: web10,web2", "Ungrouped: Ümlaut"]);
  });

  it("matches label, address and user name, ignoring case", () => {
    const count = (search: string) => pickerGroups(hosts, search, "none", "U").flatMap((g) => g.hosts).length;
    expect(count("WEB")).toBe(2);
    expect(count("h2.example")).toBe(1);
    expect(count("DEPLOY")).toBe(1);
    expect(count("nothing")).toBe(0);
  });
});

describe("transfer rows", () => {
  const p = (transferred: number, total: number, done = false, type = "download", fileName = "f") => ({
    sessionId: "s",
    type,
    fileName,
    transferredBytes: transferred,
    totalBytes: total,
    done,
  });

  it("adds, updates and finishes rows by type and name", () => {
    let rows = applyProgress([], p(0, 0));
    expect(rows).toEqual([
      { id: "xfer-download-f", type: "download", fileName: "f", phase: "active", progress: 0, transferred: 0, total: 0 },
    ]);
    rows = applyProgress(rows, p(50, 200));
    expect(rows[0]).toMatchObject({ progress: 25, phase: "active" });
    rows = applyProgress(rows, p(200, 200, true));
    expect(rows[0]).toMatchObject({ progress: 100, phase: "saving" });
    rows = applyProgress(rows, p(3, 3, true, "upload", ""));
    expect(rows[1]).toMatchObject({ id: "xfer-upload-file", fileName: "file", phase: "done" });
  });
});
