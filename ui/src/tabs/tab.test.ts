import { describe, expect, it } from "vitest";
import type { Host } from "../hosts/host";
import {
  closeTabPane,
  createTab,
  effectiveActivePane,
  splitTabPane,
  tabPaneIds,
  toggleTabBroadcast,
  type Tab,
} from "./tab";

const host: Host = { id: "h1", label: "", address: "10.0.0.5", port: 22, username: "root" };

function ids(...list: string[]) {
  let next = 0;
  return () => list[next++];
}

describe("tab operations", () => {
  const tab: Tab = { ...createTab(host, "100"), paneCwd: { "100": "/srv/app" } };

  it("names a tab by label, else by address", () => {
    expect(tab.title).toBe("10.0.0.5");
    expect(createTab({ ...host, label: "web" }, "1").title).toBe("web");
  });

  it("splits the active pane: new pane active, inheriting its directory", () => {
    const two = splitTabPane(tab, "vertical", ids("b"))!;
    expect(tabPaneIds(two)).toEqual(["100", "b"]);
    expect(two.activePaneId).toBe("b");
    expect(two.paneCwd).toEqual({ "100": "/srv/app", b: "/srv/app" });
    const three = splitTabPane(two, "horizontal", ids("c"))!;
    expect(tabPaneIds(three)).toEqual(["100", "b", "c"]);
    expect(three.paneCwd?.c).toBe("/srv/app");
    expect(splitTabPane({ ...tab, paneCwd: undefined }, "vertical", ids("x"))!.paneCwd).toEqual({ x: "" });
  });

  it("closes a pane: active pane, broadcast and the last pane", () => {
    const three = splitTabPane(splitTabPane(tab, "vertical", ids("b"))!, "vertical", ids("c"))!;
    const onAir = toggleTabBroadcast(three);
    expect(onAir.broadcastInput).toBe(true);

    // Closing the active pane makes the first leaf active; broadcast stays with two left.
    const closedActive = closeTabPane(onAir, "c")!;
    expect(closedActive.activePaneId).toBe("100");
    expect(closedActive.broadcastInput).toBe(true);

    // Closing another pane keeps the active one; down to one pane, broadcast goes off.
    const single = closeTabPane({ ...closedActive, activePaneId: "b" }, "100")!;
    expect(tabPaneIds(single)).toEqual(["b"]);
    expect(single.activePaneId).toBe("b");
    expect(single.broadcastInput).toBe(false);
    expect(closeTabPane(single, "b")).toBeNull();
  });

  it("keeps broadcast off in a single-pane tab and ignores a stale active pane", () => {
    expect(toggleTabBroadcast(tab).broadcastInput).toBe(false);
    expect(effectiveActivePane({ ...tab, activePaneId: "gone" })).toBe("100");
  });
});
