import { describe, expect, it } from "vitest";
import type { Host } from "../hosts/host";
import { chooserGroups, chooserHosts } from "./ForwardHostChooser";
import {
  emptyForm,
  fromTunnel,
  groupRules,
  hasRequiredFields,
  portNumber,
  runningRuleIds,
  toTunnel,
  withoutForwardsOf,
  type ForwardRule,
} from "./forwardRules";
import type { Tunnel } from "./tunnel";

const tunnel = (changes: Partial<Tunnel>): Tunnel => ({
  id: "t1",
  host_id: "h1",
  local_port: 8080,
  dest_host: "db",
  dest_port: 5432,
  direction: "local_to_remote",
  auto_start: false,
  label: "web",
  ...changes,
});

const rule = (id: string, changes: Partial<ForwardRule> = {}): ForwardRule => ({
  ...emptyForm(),
  id,
  label: id,
  intermediateHostId: "h1",
  localPort: "8080",
  destinationAddress: "db",
  destinationPort: "5432",
  ...changes,
});

const host = (id: string, label: string, group: string | null = null): Host => ({
  id,
  label,
  address: `${id}.example`,
  port: 22,
  username: "root",
  group,
});

describe("stored rules", () => {
  it.each([
    ["local_to_remote", "Local"],
    ["remote_to_local", "Remote"],
    ["dynamic", "Dynamic"],
    ["sideways", "Dynamic"],
  ])("direction %s reads as %s and writes back", (direction, type) => {
    const read = fromTunnel(tunnel({ direction }));
    expect(read.type).toBe(type);
    expect(toTunnel(read).direction).toBe(direction === "sideways" ? "dynamic" : direction);
  });

  it("labels a blank stored label from its ports, and a blank form label with ? for empty parts", () => {
    expect(fromTunnel(tunnel({ label: "  ", local_port: 22, dest_port: 5432 })).label).toBe("22 -> db:5432");
    const dynamic = { ...emptyForm(), type: "Dynamic" as const, intermediateHostId: "h1", localPort: "1080" };
    expect(toTunnel(dynamic)).toEqual({
      id: "",
      host_id: "h1",
      local_port: 1080,
      dest_host: "",
      dest_port: 0,
      direction: "dynamic",
      auto_start: false,
      label: "1080 -> ?:?",
    });
    expect(toTunnel(rule("r", { label: "  mine  " })).label).toBe("mine");
  });

  it.each([
    ["8080", 8080],
    ["8080x", 8080],
    ["abc", 0],
    ["", 0],
    [" 22", 22],
    ["-5", 0],
    ["70000", 70000],
  ])("port text %j is %d", (text, port) => {
    expect(portNumber(text)).toBe(port);
  });

  it("needs a host and a local port, and for Local and Remote a destination", () => {
    expect(hasRequiredFields(rule("r"))).toBe(true);
    expect(hasRequiredFields(rule("r", { intermediateHostId: "" }))).toBe(false);
    expect(hasRequiredFields(rule("r", { localPort: "" }))).toBe(false);
    expect(hasRequiredFields(rule("r", { destinationPort: "" }))).toBe(false);
    expect(hasRequiredFields(rule("r", { type: "Dynamic", destinationAddress: "", destinationPort: "" }))).toBe(true);
  });
});

describe("running marks", () => {
  it("mark only the first rule of the same host, port text and type", () => {
    const rules = [
      rule("a"),
      rule("b"),
      rule("c", { type: "Remote" }),
      rule("d", { localPort: "08080" }),
      rule("e", { intermediateHostId: "h2" }),
    ];
    const active = [
      { id: "h1", port: 8080, type: "Local" },
      { id: "h1", port: 8080, type: "Remote" },
    ];
    expect([...runningRuleIds(rules, active)].sort()).toEqual(["a", "c"]);
    expect(withoutForwardsOf(active, rules[0])).toEqual([active[1]]);
  });
});

describe("grouping", () => {
  it("follows the saved hosts' order, then unknown hosts by their first rule", () => {
    const hosts = [host("h1", "one"), host("h2", ""), host("h3", "three")];
    const rules = [rule("x", { intermediateHostId: "gone" }), rule("a", { intermediateHostId: "h2" }), rule("b"), rule("c")];
    expect(groupRules(rules, hosts).map((g) => [g.title, g.rules.map((r) => r.id)])).toEqual([
      ["one", ["b", "c"]],
      ["h2", ["a"]],
      ["gone", ["x"]],
    ]);
  });

  it("counts the chooser's hosts per group, no group as Default, and searches label and address", () => {
    const hosts = [host("h1", "Web", "prod"), host("h2", "db"), host("h3", "cache", "prod"), host("h4", "x", "")];
    expect(chooserGroups(hosts)).toEqual([
      { name: "prod", count: 2 },
      { name: "Default", count: 2 },
    ]);
    expect(chooserHosts(hosts, { search: "", group: "Default" }).map((h) => h.id)).toEqual(["h2", "h4"]);
    expect(chooserHosts(hosts, { search: "WEB", group: null }).map((h) => h.id)).toEqual(["h1"]);
    expect(chooserHosts(hosts, { search: "h3.EX", group: "prod" }).map((h) => h.id)).toEqual(["h3"]);
  });
});
