// The quick-connect palette behind the tab bar's "+": filtering, the entries' lines and
// badges, activation by mouse-down only, the add-host link, Escape and the focus.
import { test } from "node:test";
import assert from "node:assert/strict";
import { sharedAppBrowser } from "../support/harness.mjs";
import { host, openWithStore } from "../support/fake-store.mjs";

const shared = sharedAppBrowser();

const palette = (page) => page.locator("[data-quick-connect]");
const entryIds = (page) =>
  page.$$eval("[data-palette-host]", (entries) => entries.map((entry) => entry.getAttribute("data-palette-host")));
const tabCount = (page) => page.locator("[data-tab-id]").count();
const openPalette = (page) => page.getByRole("button", { name: "New tab" }).click();
const field = (page) => palette(page).locator("input");

const hosts = [
  host("upper", "alpha", { address: "WEB.example.org", icon: "ubuntu" }),
  host("user", "beta", { username: "web", port: 2222 }),
  host("group", "gamma", { group: "Web-Servers" }),
  host("local", "Local shell", { method: "local", port: 0, address: "localhost", username: "local" }),
  host("plain", "", { address: "10.1.2.3" }),
];

test("the palette filters by label, address, user name and group and reads each entry's lines", async () => {
  const { context, page, errors } = await openWithStore(shared, { hosts });
  await page.locator('[data-host-id="upper"]').waitFor();
  await openPalette(page);
  await palette(page).waitFor();
  assert.equal(await palette(page).getAttribute("aria-label"), "搜索主机并连接");
  assert.equal(await field(page).getAttribute("placeholder"), "按名称、地址、用户名、分组搜索…");
  await page.waitForFunction(() => document.activeElement === document.querySelector("[data-quick-connect] input"));
  assert.deepEqual(await entryIds(page), ["upper", "user", "group", "local", "plain"]);

  const lines = await page.$$eval("[data-palette-host]", (entries) =>
    entries.map((entry) => [...entry.querySelectorAll("span.block")].map((line) => line.textContent)),
  );
  assert.deepEqual(lines, [
    ["alpha", "root@WEB.example.org"],
    ["beta", "web@beta.example:2222"],
    ["gamma", "root@gamma.example"],
    ["Local shell", "local@localhost"],
    ["10.1.2.3", "root@10.1.2.3"],
  ]);
  // The badge comes from the icon alone: a local host without one gets the generic badge
  // (the host list shows this machine's OS for it).
  const badge = (selector) => page.locator(`${selector} [data-os-badge]`).getAttribute("data-os-badge");
  assert.equal(await badge('[data-palette-host="upper"]'), "#E95420");
  assert.equal(await badge('[data-palette-host="local"]'), "#fab387");
  assert.equal(await badge('[data-host-id="local"]'), "#FCC624");

  for (const [query, ids] of [
    ["web", ["upper", "user", "group"]],
    ["WEB-S", ["group"]],
    ["   ", ["upper", "user", "group", "local", "plain"]],
    [" 10.1 ", ["plain"]],
  ]) {
    await field(page).fill(query);
    assert.deepEqual(await entryIds(page), ids, `query ${JSON.stringify(query)}`);
  }
  await field(page).fill("no-such-host");
  assert.equal(await palette(page).getByText("无匹配主机").count(), 1);
  assert.equal(await palette(page).getByRole("button", { name: "添加主机" }).count(), 0);

  // Escape closes it from outside the field too; opening again starts afresh with the focus.
  await palette(page).locator("h2").click();
  assert.notEqual(await page.evaluate(() => document.activeElement?.tagName), "INPUT");
  await page.keyboard.press("Escape");
  await palette(page).waitFor({ state: "detached" });
  await openPalette(page);
  assert.equal(await field(page).inputValue(), "");
  assert.equal((await entryIds(page)).length, 5);
  await page.waitForFunction(() => document.activeElement === document.querySelector("[data-quick-connect] input"));
  assert.equal(await tabCount(page), 0);
  assert.deepEqual(errors, []);
  await context.close();
});

test("the search field takes the focus 50 ms after opening", async () => {
  const { context, page, errors } = await openWithStore(shared, { hosts }, { beforeGoto: (p) => p.clock.install() });
  await page.locator('[data-host-id="upper"]').waitFor();
  await page.clock.pauseAt(Date.now() + 60_000);
  await openPalette(page);
  await palette(page).waitFor();
  const focused = () => page.evaluate(() => document.activeElement === document.querySelector("[data-quick-connect] input"));
  await page.clock.runFor(40);
  assert.equal(await focused(), false);
  await page.clock.runFor(15);
  assert.equal(await focused(), true);
  assert.deepEqual(errors, []);
  await context.close();
});

test("a mouse-down on an entry opens one tab; keyboard activation does nothing, nor do the host list's keys", async () => {
  const { context, page, errors } = await openWithStore(shared, { hosts });
  // A host selected in the list: Enter would connect it while the list has the keys.
  await page.locator('[data-host-id="group"]').click();
  await openPalette(page);
  await page.waitForFunction(() => document.activeElement === document.querySelector("[data-quick-connect] input"));
  await page.keyboard.press("Enter");
  await page.keyboard.press("Tab");
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("data-palette-host")), "upper");
  await page.keyboard.press("Enter");
  await page.keyboard.press("Space");
  await page.locator('[data-palette-host="user"]').dispatchEvent("click");
  assert.equal(await tabCount(page), 0);
  assert.equal(await palette(page).count(), 1);

  // Any mouse button presses; the mouse-up and click that follow change nothing more.
  await page.locator('[data-palette-host="user"]').click({ button: "middle" });
  await palette(page).waitFor({ state: "detached" });
  assert.equal(await tabCount(page), 1);
  assert.equal(await page.locator("[data-tab-id]").textContent(), "beta");
  assert.equal(await page.locator("[data-tab-id]").getAttribute("aria-pressed"), "true");
  assert.equal(await page.locator("aside").count(), 0, "opening a tab hides the left sidebar");

  await openPalette(page);
  await page.locator('[data-palette-host="local"]').click();
  await palette(page).waitFor({ state: "detached" });
  assert.equal(await tabCount(page), 2);
  // The close button and the overlay: a press outside the panel keeps it open.
  await openPalette(page);
  await page.mouse.click(5, 795);
  assert.equal(await palette(page).count(), 1);
  await palette(page).getByRole("button", { name: "Close" }).click();
  await palette(page).waitFor({ state: "detached" });
  assert.equal(await tabCount(page), 2);
  assert.deepEqual(errors, []);
  await context.close();
});

test("with no hosts the palette offers the add link, which opens the host editor", async () => {
  const { context, page, errors } = await openWithStore(shared, {});
  await page.getByText("No hosts found").waitFor();
  await openPalette(page);
  assert.equal(await palette(page).getByText("暂无主机，请先添加").count(), 1);
  const link = palette(page).getByRole("button", { name: "添加主机" });
  await link.dispatchEvent("click"); // keyboard activation does nothing
  assert.equal(await palette(page).count(), 1);
  await link.click();
  await palette(page).waitFor({ state: "detached" });
  await page.getByRole("dialog", { name: "New Host" }).waitFor();
  assert.deepEqual(errors, []);
  await context.close();
});
