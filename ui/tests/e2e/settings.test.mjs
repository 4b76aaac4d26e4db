// The settings view against the in-page store: terminal preferences, the database
// summary, export and import of the whole store, and the AI card's Save and Test.
import { test } from "node:test";
import assert from "node:assert/strict";
import { sharedAppBrowser } from "../support/harness.mjs";
import { calls, host, openWithStore } from "../support/fake-store.mjs";

const shared = sharedAppBrowser();

const storage = (page, key) => page.evaluate((k) => localStorage.getItem(k), key);
const messages = (page) => page.evaluate(() => window.__fakeShell.messages.slice());
const db = (page) => page.evaluate(() => window.__db);

/** Chooses a sidebar item, showing the sidebar first when a tab has hidden it. */
async function chooseItem(page, item) {
  if ((await page.locator("aside").count()) === 0) await page.getByRole("button", { name: "Toggle Left Sidebar" }).click();
  await page.locator(`[data-sidebar-item="${item}"]`).click();
}

async function openSettings(page) {
  await chooseItem(page, "settings");
  await page.locator("[data-settings-view]").waitFor();
}

async function waitForMessages(page, count) {
  await page.waitForFunction((n) => window.__fakeShell.messages.length >= n, count);
}

test("first start: defaults written back; the scrollback field's reading rules and cap", async () => {
  const { context, page, errors } = await openWithStore(shared, {});
  assert.deepEqual(
    await page.evaluate(() => ["terminalThemeName", "terminalScrollback", "terminalFontSize"].map((k) => localStorage.getItem(k))),
    ["Default", "2000", "14"],
  );
  await openSettings(page);
  assert.equal(await page.locator("[data-current-theme]").textContent(), "Default");
  assert.equal(await page.inputValue("#ai-model"), "gpt-4o-mini");

  const field = page.locator("#scrollback-lines");
  assert.equal(await field.inputValue(), "2000");
  // [typed, field shows, stored]: leading digits count, no number is ignored, the cap is 20000.
  const cases = [
    ["500x", "500", "500"],
    ["abc", "500", "500"],
    ["999999", "20000", "20000"],
    ["20000", "20000", "20000"],
    ["0", "0", "0"],
    ["", "", ""],
  ];
  for (const [typed, shown, stored] of cases) {
    await field.fill(typed);
    assert.equal(await field.inputValue(), shown, `typed ${JSON.stringify(typed)}`);
    assert.equal(await storage(page, "terminalScrollback"), stored, `typed ${JSON.stringify(typed)}`);
  }

  // An empty field is stored empty and reads as 2000 at the next start.
  await page.reload();
  await page.waitForSelector('[data-sidebar-item="settings"]');
  await openSettings(page);
  assert.equal(await field.inputValue(), "2000");
  assert.equal(await storage(page, "terminalScrollback"), "2000");
  assert.deepEqual(errors, []);
  await context.close();
});

test("font size: kept within 6..72 by the panes' keys, reset to 14, unreadable stored values give 14", async () => {
  for (const [stored, start] of [["abc", "14"], ["80", "14"], ["5", "14"], ["71", "71"]]) {
    const { context, page, errors } = await openWithStore(shared, { hosts: [host("h1", "web")] }, {
      before: `localStorage.setItem("terminalFontSize", ${JSON.stringify(stored)})`,
    });
    assert.equal(await storage(page, "terminalFontSize"), start, `stored ${stored}`);
    await context.close();
    assert.deepEqual(errors, []);
  }

  const { context, page, errors } = await openWithStore(shared, { hosts: [host("h1", "web")] }, {
    before: 'localStorage.setItem("terminalFontSize", "71")',
  });
  await page.dblclick('[data-host-id="h1"]');
  const textarea = page.locator("[data-pane-id] .xterm-helper-textarea").first();
  await textarea.waitFor({ state: "attached" });
  // The primary modifier outside macOS is Ctrl+Shift; the events carry the unshifted keys.
  // Each press waits for the size it leads to, as the pane steps from the size it was given.
  const press = async (key, size) => {
    await textarea.evaluate((el, k) => {
      el.dispatchEvent(new KeyboardEvent("keydown", { key: k, ctrlKey: true, shiftKey: true, bubbles: true, cancelable: true }));
      // Two frames: the new size is rendered and written by then.
      return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    }, key);
    await page.waitForFunction((s) => localStorage.getItem("terminalFontSize") === s, size);
  };
  for (const size of ["72", "72", "72"]) await press("+", size);
  await press("0", "14");
  for (const size of ["13", "12", "11", "10", "9", "8", "7", "6", "6"]) await press("-", size);
  assert.deepEqual(errors, []);
  await context.close();
});

test("a theme chosen in Settings reaches every open pane", async () => {
  const hosts = [host("h1", "web"), host("h2", "db")];
  const { context, page, errors } = await openWithStore(shared, { hosts });
  const backgrounds = () =>
    page.$$eval("[data-pane-id]", (panes) => panes.map((pane) => getComputedStyle(pane).backgroundColor));
  await page.dblclick('[data-host-id="h1"]');
  await page.locator("[data-pane-id]").first().waitFor();
  // A second tab from the quick-connect palette.
  await page.getByRole("button", { name: "New tab" }).click();
  await page.locator('[data-palette-host="h2"]').click();
  await page.waitForFunction(() => document.querySelectorAll("[data-pane-id]").length === 2);
  const before = await backgrounds();
  assert.equal(new Set(before).size, 1);

  await openSettings(page);
  await page.locator('[data-theme-card="Dracula"]').click();
  assert.equal(await page.locator('[data-theme-card="Dracula"]').getAttribute("aria-pressed"), "true");
  assert.equal(await page.locator("[data-current-theme]").textContent(), "Dracula");
  assert.equal(await storage(page, "terminalThemeName"), "Dracula");
  // Dracula's background, #282a36, in both panes.
  await page.waitForFunction(() =>
    [...document.querySelectorAll("[data-pane-id]")].every((p) => getComputedStyle(p).backgroundColor === "rgb(40, 42, 54)"),
  );
  assert.notEqual(before[0], "rgb(40, 42, 54)");
  assert.deepEqual(errors, []);
  await context.close();
});

test("the database summary is asked for each time Settings comes to the front; its path is copied", async () => {
  const { context, page, errors } = await openWithStore(shared, {
    hosts: [host("h1", "web"), host("h2", "db")],
    tunnels: [{ id: "t1", host_id: "h1", local_port: 8080, dest_host: "127.0.0.1", dest_port: 80, direction: "local_to_remote", auto_start: false, label: "web" }],
  });
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: shared.server.url });
  assert.equal((await calls(page, "get_db_info")).length, 0);
  await openSettings(page);
  await page.locator("[data-db-info]").waitFor();
  assert.equal(await page.locator("[data-db-counts]").textContent(), "2 · tunnels: 1");
  const path = await page.locator("[data-db-path]");
  assert.equal(await path.getAttribute("title"), "/home/me/.local/share/dev.mirelkovan.app/mirelkovan.db");

  const copy = page.locator("[data-db-info] button");
  assert.equal(await copy.getAttribute("title"), "Copy path");
  await copy.click();
  await page.waitForFunction(() => document.querySelector("[data-db-info] button").title === "Copied");
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "/home/me/.local/share/dev.mirelkovan.app/mirelkovan.db");
  await page.waitForFunction(() => document.querySelector("[data-db-info] button").title === "Copy path", null, { timeout: 3000 });

  // A failed summary hides the box; going to a tab and back asks again.
  await page.evaluate(() => window.__fakeShell.handle("get_db_info", () => { throw "database is locked"; }));
  await chooseItem(page, "hosts");
  await page.dblclick('[data-host-id="h1"]');
  await page.locator("[data-tab-id]").first().waitFor();
  await openSettings(page);
  await page.waitForFunction(() => !document.querySelector("[data-db-info]"));
  assert.equal((await calls(page, "get_db_info")).length, 2);
  assert.deepEqual(errors, []);
  await context.close();
});

test("export: a cancelled dialog says nothing; success and failure messages; the dialog's options", async () => {
  const { context, page, errors } = await openWithStore(shared, { hosts: [host("h1", "web")] });
  await openSettings(page);
  const exportButton = page.getByRole("button", { name: "Export Data" });
  assert.match(await page.locator("[data-backup-note]").textContent(), /clear text/);

  await exportButton.click();
  await page.waitForFunction(() => window.__fakeShell.callsOf("plugin:dialog|save").length === 1);
  assert.deepEqual((await calls(page, "plugin:dialog|save"))[0].options, {
    defaultPath: "Mirelkovan.json",
    filters: [{ name: "JSON", extensions: ["json"] }],
  });

  await page.evaluate(() => window.__fakeShell.queueSave("/backups/all.json"));
  await exportButton.click();
  await waitForMessages(page, 1);
  await page.evaluate(() => window.__fakeShell.queueSave("/elsewhere/all.json"));
  await exportButton.click();
  await waitForMessages(page, 2);
  assert.deepEqual(await calls(page, "export_data"), [{ path: "/backups/all.json" }, { path: "/elsewhere/all.json" }]);
  assert.deepEqual(await messages(page), [
    "Data exported successfully!",
    "Export failed: No such file or directory (os error 2): /elsewhere/all.json",
  ]);
  assert.equal(JSON.parse(await page.evaluate(() => window.__files["/backups/all.json"])).hosts[0].label, "web");

  // The dialog itself failing is reported the same way, in the page's language.
  await page.getByRole("button", { name: "中文" }).click();
  await page.evaluate(() => window.__fakeShell.handle("plugin:dialog|save", () => { throw "dialog failed"; }));
  await page.getByRole("button", { name: "导出数据" }).click();
  await waitForMessages(page, 3);
  assert.equal((await messages(page))[2], "导出失败：dialog failed");
  assert.match(await page.locator("[data-backup-note]").textContent(), /明文/);
  assert.deepEqual(errors, []);
  await context.close();
});

test("import: replaces hosts, groups and AI settings; a failing step says so and the page follows the store", async () => {
  const backup = {
    hosts: [{ id: "h1", label: "web (from backup)", address: "10.0.0.1", port: 22, username: "root", method: "password", password: "pw", keyPath: null, group: "prod", icon: null }],
    groups: ["prod"],
    tunnels: [],
    ai_config: { base_url: "https://ai.example/v1", api_key: "sk-backup", model: " m-backup " },
  };
  const { context, page, errors } = await openWithStore(shared, {
    hosts: [host("h1", "web"), host("h2", "db")],
    files: { "/backups/good.json": JSON.stringify(backup), "/backups/bad.json": "{}" },
  });
  await page.evaluate(() => {
    window.__aiEvents = 0;
    window.addEventListener("mirelkovan-ai-config-changed", () => window.__aiEvents++);
  });
  await openSettings(page);
  await page.locator("[data-db-info]").waitFor();
  const importButton = page.getByRole("button", { name: "Import Data" });

  // Cancelled: nothing happens.
  await importButton.click();
  await page.waitForFunction(() => window.__fakeShell.callsOf("plugin:dialog|open").length === 1);
  assert.deepEqual((await calls(page, "plugin:dialog|open"))[0].options, { filters: [{ name: "JSON", extensions: ["json"] }] });

  // The store refuses the file: the message names the store's text; the page changes nothing.
  await page.evaluate(() => window.__fakeShell.clearCalls());
  await page.evaluate(() => window.__fakeShell.queueOpen("/backups/bad.json"));
  await importButton.click();
  await waitForMessages(page, 1);
  assert.deepEqual(await messages(page), ["Import failed: missing field `hosts` at line 1 column 2"]);
  assert.equal((await calls(page, "get_hosts")).length, 0);
  assert.equal((await calls(page, "get_ai_config")).length, 0);

  // The data reached the store but reading the AI settings fails: hosts and groups follow
  // the store, the AI fields, the event and the success message do not come.
  await page.evaluate(() => window.__fakeShell.handle("get_ai_config", () => { throw "database disk image is malformed"; }));
  await page.evaluate(() => window.__fakeShell.queueOpen("/backups/good.json"));
  await importButton.click();
  await waitForMessages(page, 2);
  assert.equal((await messages(page))[1], "Import failed: database disk image is malformed");
  await chooseItem(page, "hosts");
  await page.locator('[data-host-id="h1"]', { hasText: "web (from backup)" }).waitFor();
  await page.locator('[data-group="prod"]').waitFor();
  await openSettings(page);
  assert.equal(await page.inputValue("#ai-base-url"), "");
  assert.equal(await page.evaluate(() => window.__aiEvents), 0);

  // Every step succeeds: fields and storage take the store's AI settings (the key stays
  // out of storage), the event fires, and the success message shows.
  await page.evaluate(() => {
    window.__fakeShell.handle("get_ai_config", () => ({ ...window.__db.ai }));
    window.__db.hosts.find((h) => h.id === "h1").label = "changed after the backup";
  });
  await page.evaluate(() => window.__fakeShell.queueOpen("/backups/good.json"));
  await page.waitForFunction(() => document.querySelector("[data-db-counts]")?.textContent === "2 · tunnels: 0");
  const infoCalls = (await calls(page, "get_db_info")).length;
  await importButton.click();
  await waitForMessages(page, 3);
  assert.equal((await messages(page))[2], "Data imported successfully!");
  assert.equal(await page.inputValue("#ai-base-url"), "https://ai.example/v1");
  assert.equal(await page.inputValue("#ai-model"), "m-backup");
  assert.equal(await page.inputValue("#ai-api-key"), "sk-backup");
  assert.deepEqual(
    await page.evaluate(() => [localStorage.getItem("aiBaseUrl"), localStorage.getItem("aiModel"), localStorage.getItem("aiApiKey")]),
    ["https://ai.example/v1", "m-backup", null],
  );
  assert.equal(await page.evaluate(() => window.__aiEvents), 1);
  // The summary follows the store's change while the view stays shown.
  await page.waitForFunction((n) => window.__fakeShell.callsOf("get_db_info").length > n, infoCalls);
  await chooseItem(page, "hosts");
  await page.locator('[data-host-id="h1"]', { hasText: "web (from backup)" }).waitFor();
  assert.deepEqual(errors, []);
  await context.close();
});

test("AI Save: cleaned values to the store, URL and model to storage, the key nowhere in storage; Saved for 1.5 s", async () => {
  const { context, page, errors } = await openWithStore(shared, {}, {
    beforeGoto: (p) => p.clock.install(),
  });
  await page.evaluate(() => {
    window.__aiEvents = 0;
    window.addEventListener("mirelkovan-ai-config-changed", () => window.__aiEvents++);
  });
  await openSettings(page);
  await page.fill("#ai-base-url", "  https://ai.example/v1  ");
  await page.fill("#ai-model", "   ");
  await page.fill("#ai-api-key", " sk-typed ");
  assert.equal(await page.getAttribute("#ai-api-key", "type"), "password");

  await page.clock.pauseAt(Date.now() + 60_000);
  await page.locator("[data-ai-save]").click();
  const status = page.locator("[data-ai-status]");
  await page.waitForFunction(() => document.querySelector("[data-ai-status]").textContent === "Saved");
  assert.deepEqual((await calls(page, "save_ai_config")).at(-1), {
    baseUrl: "https://ai.example/v1",
    apiKey: " sk-typed ",
    model: "gpt-4o-mini",
  });
  assert.deepEqual((await db(page)).ai, { base_url: "https://ai.example/v1", api_key: " sk-typed ", model: "gpt-4o-mini" });
  assert.deepEqual(
    await page.evaluate(() => [localStorage.getItem("aiBaseUrl"), localStorage.getItem("aiModel"), localStorage.getItem("aiApiKey")]),
    ["https://ai.example/v1", "gpt-4o-mini", null],
  );
  assert.equal(await page.inputValue("#ai-model"), "   ", "the field keeps what was typed");
  assert.equal(await page.evaluate(() => window.__aiEvents), 1);
  await page.clock.runFor(1400);
  assert.equal(await status.textContent(), "Saved");
  await page.clock.runFor(200);
  assert.equal(await status.textContent(), "");

  // A refused save shows "Failed" and its text: no Saved, no storage write, no event.
  const logged = [];
  page.on("console", (message) => message.type() === "error" && logged.push(message.text()));
  await page.evaluate(() => window.__fakeShell.handle("save_ai_config", () => { throw "poisoned lock: another task failed inside"; }));
  await page.fill("#ai-model", "other-model");
  await page.locator("[data-ai-save]").click();
  await page.waitForFunction(() => window.__fakeShell.callsOf("save_ai_config").length === 2);
  await page.locator("[data-ai-save-error]").waitFor();
  assert.equal(await status.textContent(), "Failedpoisoned lock: another task failed inside");
  assert.equal(await storage(page, "aiModel"), "gpt-4o-mini");
  assert.equal(await page.evaluate(() => window.__aiEvents), 1);
  assert.ok(logged.some((text) => text.startsWith("save_ai_config failed:")), logged.join("\n"));
  // The next Save starts afresh.
  await page.evaluate(() => window.__fakeShell.handle("save_ai_config", () => null));
  await page.locator("[data-ai-save]").click();
  await page.waitForFunction(() => document.querySelector("[data-ai-status]").textContent === "Saved");
  assert.deepEqual(errors, []);
  await context.close();
});

test("AI Test: one run at a time, Testing... while it runs, OK for 2 s, a long failure cut to 500 characters", async () => {
  const { context, page, errors } = await openWithStore(shared, {}, { beforeGoto: (p) => p.clock.install() });
  await openSettings(page);
  await page.fill("#ai-base-url", " https://ai.example ");
  await page.fill("#ai-api-key", "sk-1");
  await page.fill("#ai-model", "");
  await page.clock.pauseAt(Date.now() + 60_000);
  await page.evaluate(() => window.__fakeShell.hold("ai_test"));

  const testButton = page.locator("[data-ai-test]");
  await testButton.click();
  await page.waitForFunction(() => window.__fakeShell.heldCount("ai_test") === 1);
  assert.equal(await testButton.textContent(), "Testing...");
  assert.equal(await testButton.isDisabled(), true);
  await testButton.dispatchEvent("click"); // a press while it runs does nothing
  assert.equal(await page.evaluate(() => window.__fakeShell.callsOf("ai_test").length), 1);
  assert.deepEqual((await calls(page, "ai_test"))[0], { baseUrl: "https://ai.example", apiKey: "sk-1", model: "gpt-4o-mini" });
  assert.deepEqual(await storage(page, "aiBaseUrl"), "", "a test stores nothing");

  await page.evaluate(() => window.__fakeShell.release("ai_test", { value: "ok" }));
  const status = page.locator("[data-ai-status]");
  await page.waitForFunction(() => document.querySelector("[data-ai-status]").textContent === "OK");
  assert.equal(await testButton.textContent(), "Test");
  await page.clock.runFor(1900);
  assert.equal(await status.textContent(), "OK");
  await page.clock.runFor(200);
  assert.equal(await status.textContent(), "");

  const long = "E".repeat(600);
  await testButton.click();
  await page.evaluate((text) => window.__fakeShell.release("ai_test", { error: text }), long);
  await page.locator("[data-ai-test-error]").waitFor();
  assert.equal(await page.locator("[data-ai-test-error]").textContent(), "E".repeat(500) + "…");
  assert.match(await status.textContent(), /^Failed/);
  await page.clock.runFor(10_000);
  assert.match(await status.textContent(), /^Failed/, "a failure stays until the next test");

  // The next test clears it at once; in Chinese the texts follow the language.
  await page.getByRole("button", { name: "中文" }).click();
  await testButton.click();
  assert.equal(await testButton.textContent(), "测试中...");
  assert.equal(await page.locator("[data-ai-test-error]").count(), 0);
  await page.evaluate(() => window.__fakeShell.release("ai_test", { error: "HTTP 401: bad key" }));
  await page.waitForFunction(() => document.querySelector("[data-ai-status]").textContent === "失败HTTP 401: bad key");
  assert.deepEqual(errors, []);
  await context.close();
});

for (const [width, height] of [[1200, 800], [800, 600]]) {
  test(`screenshot of the settings view at ${width}x${height}`, async () => {
    const { context, page, errors } = await openWithStore(shared, { hosts: [host("h1", "web")] }, { viewport: { width, height } });
    await openSettings(page);
    await page.locator("[data-db-info]").waitFor();
    const base = process.env.SETTINGS_SCREENSHOT ?? "/tmp/mirelkovan-settings";
    await page.screenshot({ path: `${base}-${width}x${height}.png` });
    await page.locator('[data-shortcut="clearScreen"]').scrollIntoViewIfNeeded();
    await page.screenshot({ path: `${base}-${width}x${height}-shortcuts.png` });
    await page.locator("[data-settings-view]").evaluate((view) => view.scrollTo(0, view.scrollHeight));
    await page.screenshot({ path: `${base}-${width}x${height}-end.png` });
    assert.deepEqual(errors, []);
    await context.close();
  });
}
