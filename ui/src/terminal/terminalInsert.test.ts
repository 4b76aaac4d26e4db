import { describe, expect, it } from "vitest";
import { planInsert } from "./terminalInsert";

describe("planInsert", () => {
  it.each([
    ["blank", "  \n\t ", false, { kind: "nothing" }],
    ["only controls", "\x1b\x07", true, { kind: "nothing" }],
    ["one line, trimmed", "  ls -la  \n", false, { kind: "write", data: "ls -la" }],
    ["tabs stay", "a\tb", false, { kind: "write", data: "a\tb" }],
    ["escape sequences and carriage returns go", "echo \x1b[31mred\x1b[0m\r", false, { kind: "write", data: "echo [31mred[0m" }],
    ["C1 controls and DEL go", "a\u009b2Jb\u007fc", false, { kind: "write", data: "a2Jbc" }],
    ["several lines wait for a yes", "cd /tmp\r\nrm -rf x", false, { kind: "confirm", data: "cd /tmp\nrm -rf x" }],
    ["several lines as a bracketed paste, still after a yes", "cd /tmp\nls", true, { kind: "confirm", data: "\x1b[200~cd /tmp\rls\x1b[201~" }],
    ["a pasted end marker cannot close the paste", "a\n\x1b[201~\nreboot", true, { kind: "confirm", data: "\x1b[200~a\r[201~\rreboot\x1b[201~" }],
  ])("%s", (_name, result, bracketed, plan) => {
    expect(planInsert(result, bracketed)).toEqual(plan);
  });
});
