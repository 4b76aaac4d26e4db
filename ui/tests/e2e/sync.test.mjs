// One store, several windows: what another window changes in the host store reaches this
// page through the back end's "host_store_changed" event (the in-page store emits it after
// every write, as the back end does), and an editor opened before such a change neither
// undoes it nor brings a deleted host back.
import { test } from "node:test";
import assert from "node:assert/strict";
import { sharedAppBrowser } from "../support/harness.mjs";
import { calls, host, openWithStore, tunnel } from "../support/fake-store.mjs";

const shared = sharedAppBrowser();

/** A command of another window on the same store. */
const elsewhere = (page, cmd, args = {}) =>
  page.evaluate(([c, a]) => window.__MIRELKOVAN_INTERNALS__.invoke(c, a), [cmd, args]);
/** Returns once what this page started on the last event has had its answers. */
const settle = (page) => elsewhere(page, "get_groups");
const db = (page) => page.evaluate(() => window.__db);
const card = (page, label) => page.locator("[data-host-id]", { hasText: label });
const press = (page, selector) => page.locator(selector).dispatchEvent("mousedown");

test("another window's changes reach the host list, the forwarding rules, the data summary and the AI fields", async () => {
  const { context, page, errors } = await openWithStore(shared, {
    hosts: [host("h1", "web")],
    groups: ["Default"],
    tunnels: [tunnel("t1", "h1", 8080)],
  });
  await card(page, "web").waitFor();

  // Add, rename, delete: each shows without anything done in this page.
  await elsewhere(page, "save_host", { host: host("h2", "db", { group: "ops" }) });
  await card(page, "db").waitFor();
  await page.locator('[data-group="ops"]').waitFor();
  await elsewhere(page, "save_host", { host: host("h1", "web-renamed") });
  await card(page, "web-renamed").waitFor();
  await elsewhere(page, "delete_host", { id: "h2" });
  await card(page, "db").waitFor({ state: "detached" });

  // The forwarding view follows the rules; a selected rule deleted elsewhere is no longer
  // edited here, so its Save cannot bring it back.
  await page.locator('[data-sidebar-item="port-forwarding"]').click();
  await press(page, '[data-rule-card="t1"]');
  await page.locator('[data-rule-panel="t1"]').waitFor();
  await elsewhere(page, "save_tunnel", { tunnel: tunnel("t2", "h1", 9090) });
  await page.locator('[data-rule-card="t2"]').waitFor();
  await elsewhere(page, "delete_tunnel", { id: "t1" });
  await page.locator('[data-rule-card="t1"]').waitFor({ state: "detached" });
  await page.locator("[data-rule-panel]").waitFor({ state: "detached" });

  // The data summary while it is shown.
  await page.locator('[data-sidebar-item="settings"]').click();
  const counts = (text) => page.waitForFunction((t) => document.querySelector("[data-db-counts]")?.textContent === t, text);
  await counts("1 · tunnels: 1");
  await elsewhere(page, "save_host", { host: host("h3", "cache") });
  await counts("2 · tunnels: 1");

  // The AI fields follow another window's save while nothing is typed in them, and keep
  // what is typed and not yet saved.
  await elsewhere(page, "save_ai_config", { baseUrl: "https://other.example/v1", apiKey: "sk-other", model: "m-other" });
  await page.waitForFunction(() => document.querySelector("#ai-base-url").value === "https://other.example/v1");
  assert.equal(await page.inputValue("#ai-model"), "m-other");
  await page.fill("#ai-model", "typed here");
  await elsewhere(page, "save_ai_config", { baseUrl: "https://third.example/v1", apiKey: "", model: "m3" });
  await settle(page);
  assert.equal(await page.inputValue("#ai-model"), "typed here");
  assert.equal(await page.inputValue("#ai-base-url"), "https://other.example/v1");
  assert.deepEqual(errors, []);
  await context.close();
});

test("an open editor saves over an icon set elsewhere, but refuses a host changed or deleted elsewhere", async () => {
  const { context, page, errors } = await openWithStore(shared, { hosts: [host("h1", "web"), host("h2", "db")], groups: ["Default"] });
  const editor = page.getByRole("dialog", { name: "Edit Host" });
  const openEditor = async (label) => {
    await card(page, label).click({ button: "right" });
    await page.getByRole("menuitem", { name: "Edit Host Details" }).click();
    await editor.waitFor();
  };
  const stored = async (id) => (await db(page)).hosts.find((h) => h.id === id);

  // A terminal's OS detection sets the icon meanwhile: Save goes ahead and keeps it.
  await openEditor("web");
  await elsewhere(page, "update_host_icon", { hostId: "h1", icon: "ubuntu" });
  await page.fill("#host-port", "2222");
  await editor.getByRole("button", { name: "Save" }).click();
  await editor.waitFor({ state: "hidden" });
  await page.waitForFunction(() => window.__db.hosts.find((h) => h.id === "h1").port === 2222);
  assert.equal((await stored("h1")).icon, "ubuntu");

  // Renamed elsewhere: Save says so, saves nothing and the editor stays open.
  await openEditor("web");
  await elsewhere(page, "save_host", { host: { ...(await stored("h1")), label: "web-renamed" } });
  await page.fill("#host-label", "mine");
  const saves = (await calls(page, "save_host")).length;
  await editor.getByRole("button", { name: "Save" }).click();
  await editor.getByRole("alert").waitFor();
  assert.equal(
    await editor.getByRole("alert").textContent(),
    "This host was changed in another window. Nothing was saved: close the editor and open it again to edit the current version.",
  );
  assert.equal((await stored("h1")).label, "web-renamed");

  // Deleted elsewhere: Save says so and the host stays deleted.
  await elsewhere(page, "delete_host", { id: "h1" });
  await editor.getByRole("button", { name: "Save" }).click();
  await editor.getByRole("alert").filter({ hasText: "deleted" }).waitFor();
  assert.equal(await editor.getByRole("alert").textContent(), "This host was deleted in another window. Nothing was saved.");
  assert.equal(await stored("h1"), undefined);
  assert.equal((await calls(page, "save_host")).length, saves);
  await editor.getByRole("button", { name: "Cancel" }).click();
  await card(page, "web").waitFor({ state: "detached" });

  // A host the store no longer holds, still on a card (its event not here yet), is not
  // duplicated either.
  await page.evaluate(() => (window.__db.hosts = window.__db.hosts.filter((h) => h.id !== "h2")));
  await card(page, "db").click({ button: "right" });
  await page.getByRole("menuitem", { name: "Duplicate" }).click();
  await card(page, "db").waitFor({ state: "detached" });
  assert.deepEqual((await db(page)).hosts, []);
  assert.equal((await calls(page, "save_host")).length, saves);
  assert.deepEqual(errors, []);
  await context.close();
});
