import { describe, expect, it } from "vitest";
import { buildHostRecord, formFromHost, initialMethod, NEW_HOST_FORM, offeredGroups, parsePort } from "./hostForm";
import type { Host } from "./host";

const fixedId = () => "new-id";
const guess = () => "linux";

describe("the record Save produces", () => {
  it("for a new host with only address and user name", () => {
    const result = buildHostRecord({ ...NEW_HOST_FORM, address: "10.0.0.5", username: "root" }, "password", undefined, fixedId, guess);
    expect(result).toEqual({
      ok: true,
      host: {
        id: "new-id",
        label: "10.0.0.5",
        address: "10.0.0.5",
        port: 22,
        username: "root",
        method: "password",
        password: "",
        group: "Default",
      },
    });
  });

  it("keeps the edited host's id and icon and sends only the chosen credential", () => {
    const edited: Host = {
      id: "h1", label: "web", address: "web.local", port: 2222, username: "deploy",
      method: "password", password: "secret", keyPath: null, group: "prod", icon: "debian",
    };
    const result = buildHostRecord({ ...formFromHost(edited), keyPath: "/k/id_ed25519" }, "key", edited, fixedId, guess);
    expect(result.ok && result.host).toEqual({
      id: "h1", label: "web", address: "web.local", port: 2222, username: "deploy",
      method: "key", keyPath: "/k/id_ed25519", group: "prod", icon: "debian",
    });
    expect(result.ok && "password" in result.host).toBe(false);
  });

  it("for the Local method: fixed address, port and user, the guessed icon", () => {
    const result = buildHostRecord({ ...NEW_HOST_FORM, address: "", username: "", group: "" }, "local", undefined, fixedId, guess);
    expect(result.ok && result.host).toEqual({
      id: "new-id", label: "Local Terminal", address: "localhost", port: 0, username: "local",
      method: "local", group: "Default", icon: "linux",
    });
  });

  it.each([
    [{ address: "", username: "root" }, "required"],
    [{ address: "h", username: "" }, "required"],
    [{ address: "h", username: "u", port: "65536" }, "port"],
    [{ address: "h", username: "u", port: "-1" }, "port"],
  ])("refuses %j (%s)", (fields, reason) => {
    expect(buildHostRecord({ ...NEW_HOST_FORM, ...fields }, "password", undefined, fixedId, guess)).toEqual({ ok: false, reason });
  });

  it("keeps a group of spaces as typed and an address untrimmed", () => {
    const result = buildHostRecord({ ...NEW_HOST_FORM, address: " h ", username: "u", group: "  " }, "password", undefined, fixedId, guess);
    expect(result.ok && [result.host.address, result.host.group]).toEqual([" h ", "  "]);
  });
});

describe("parsePort", () => {
  it.each([
    ["22", 22], ["2222", 2222], ["22.9", 22], ["", 22], ["abc", 22], ["0", 22], ["65535", 65535],
    ["65536", null], ["70000", null], ["-5", null],
  ])("%j is %j", (text, port) => expect(parsePort(text)).toBe(port));
});

describe("initialMethod", () => {
  const base = { id: "1", label: "", address: "a", port: 22, username: "u" };
  it.each([
    [undefined, null, "password"],
    [{ ...base, keyPath: "/k" }, null, "key"],
    [base, null, "password"],
    [{ ...base, method: "local" }, "linux", "local"],
    [{ ...base, method: "local" }, "windows", "password"],
  ])("%j on %s opens with %s", (host, os, method) => expect(initialMethod(host, os)).toBe(method));
});

describe("offeredGroups", () => {
  it("adds Default, drops empties and repeats, filters by trimmed lower-case text", () => {
    expect(offeredGroups(["prod-db", "", "Production", "prod-db"], "")).toEqual(["prod-db", "Production", "Default"]);
    expect(offeredGroups(["Default", "prod-db", "Production"], " PROD ")).toEqual(["prod-db", "Production"]);
  });
});
