import { describe, expect, it } from "vitest";
import type { Host } from "./host";
import { checkEdit } from "./staleEdit";

const opened: Host = {
  id: "h1",
  label: "web",
  address: "10.0.0.5",
  port: 22,
  username: "root",
  method: "password",
  password: "pw",
  keyPath: null,
  group: "Default",
  icon: null,
};
// What the editor built: the label changed, the icon carried over from `opened`.
const record: Host = { id: "h1", label: "web-2", address: "10.0.0.5", port: 22, username: "root", method: "password", password: "pw", group: "Default" };

describe("an editor's save against the store as it is now", () => {
  it.each<[string, Host[], ReturnType<typeof checkEdit>]>([
    ["unchanged", [opened], { ok: true, host: record }],
    // The store answers null where the page's own copy left a key out.
    ["unchanged, absent and null alike", [{ ...opened, keyPath: undefined, icon: undefined }], { ok: true, host: record }],
    ["deleted", [{ ...opened, id: "h2" }], { ok: false, reason: "deleted" }],
    ["renamed", [{ ...opened, label: "db" }], { ok: false, reason: "changed" }],
    ["another password", [{ ...opened, password: "new" }], { ok: false, reason: "changed" }],
    ["moved to another group", [{ ...opened, group: null }], { ok: false, reason: "changed" }],
    // OS detection set the icon: the save goes ahead and keeps the detected icon.
    ["icon only", [{ ...opened, icon: "ubuntu" }], { ok: true, host: { ...record, icon: "ubuntu" } }],
  ])("%s", (_, stored, expected) => {
    expect(checkEdit(opened, stored, record)).toEqual(expected);
  });

  it("keeps the editor's icon only when the editor changed it", () => {
    const withIcon = { ...opened, icon: "debian" };
    // The editor carried the icon over: the store's newer one (or none) wins.
    expect(checkEdit(withIcon, [{ ...withIcon, icon: "ubuntu" }], { ...record, icon: "debian" })).toEqual({
      ok: true,
      host: { ...record, icon: "ubuntu" },
    });
    expect(checkEdit(withIcon, [{ ...withIcon, icon: null }], { ...record, icon: "debian" })).toEqual({ ok: true, host: record });
    // A host made Local in the editor gets this machine's guess, whatever the store holds.
    expect(checkEdit(opened, [{ ...opened, icon: "ubuntu" }], { ...record, icon: "linux" })).toEqual({
      ok: true,
      host: { ...record, icon: "linux" },
    });
  });
});
