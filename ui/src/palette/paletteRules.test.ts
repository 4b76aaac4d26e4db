import { describe, expect, it } from "vitest";
import type { Host } from "../hosts/host";
import { filterPaletteHosts, paletteSecondLine } from "./paletteRules";

const host = (id: string, fields: Partial<Host>): Host => ({
  id,
  label: "",
  address: "10.0.0.1",
  port: 22,
  username: "root",
  ...fields,
});

const hosts: Host[] = [
  host("upper", { label: "alpha", address: "WEB.example.org" }),
  host("user", { label: "beta", username: "web" }),
  host("group", { label: "gamma", group: "Web-Servers" }),
  host("none", { label: "db", username: "postgres", group: null }),
  host("nulls", { label: null as unknown as string, username: null as unknown as string, address: "172.16.0.9" }),
];

describe("filterPaletteHosts", () => {
  it.each([
    ["web", ["upper", "user", "group"]],
    ["  WEB ", ["upper", "user", "group"]],
    ["   ", ["upper", "user", "group", "none", "nulls"]],
    ["", ["upper", "user", "group", "none", "nulls"]],
    ["172.16", ["nulls"]],
    ["null", []],
    ["servers", ["group"]],
    ["nothing-like-this", []],
  ])("query %j lists %j in the input's order", (query, ids) => {
    expect(filterPaletteHosts(hosts, query).map((h) => h.id)).toEqual(ids);
  });
});

describe("paletteSecondLine", () => {
  it.each([
    [{ username: "me", address: "a.lan", port: 22 }, "me@a.lan"],
    [{ username: "me", address: "a.lan", port: 2222 }, "me@a.lan:2222"],
    [{ username: "local", address: "localhost", port: 0 }, "local@localhost"],
  ])("%j reads %s", (fields, line) => {
    expect(paletteSecondLine(fields)).toBe(line);
  });
});
