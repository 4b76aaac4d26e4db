// The host list, host editor and group dialogs against an in-page host store that
// answers like the back end's, plus the language and theme choices of the settings
// page and the move of an old locally stored AI key to the store.
import { test } from "node:test";
import assert from "node:assert/strict";
import { sharedAppBrowser } from "../support/harness.mjs";
import { calls, host, openWithStore as openStore } from "../support/fake-store.mjs";

const shared = sharedAppBrowser();

const openWithStore = (initial, options) => openStore(shared, initial, options);

const cardLabels = (page) =>
  page.$$eval("[data-host-id]", (cards) => cards.map((card) => card.querySelector(".font-bold").textContent));
const db = (page) => page.evaluate(() => window.__db);
const card = (page, label) => page.locator("[data-host-id]", { hasText: label });

test("a host is added, edited, duplicated and removed through the editor and the card menu", async () => {
  const { context, page, errors } = await openWithStore({ groups: ["Default"] });
  await page.getByText("No hosts found").waitFor();

  // Add: label, address, user, key file from the shell's file dialog, a new group.
  await page.getByRole("button", { name: "Add Host" }).click();
  await page.getByRole("dialog", { name: "New Host" }).waitFor();
  // This machine's OS id is "linux", so the Local method is offered; it hides the SSH fields.
  await page.getByRole("radio", { name: "Local" }).click();
  assert.equal(await page.locator("#host-address").count(), 0);
  await page.getByRole("radio", { name: "Password" }).click();
  await page.fill("#host-label", "web");
  await page.fill("#host-address", "10.0.0.5");
  await page.fill("#host-username", "deploy");
  await page.getByRole("radio", { name: "Key Path" }).click();
  await page.evaluate(() => window.__fakeShell.queueOpen("/home/me/.ssh/id_ed25519"));
  await page.getByRole("button", { name: "Click to select private key file" }).click();
  await page.waitForFunction(() => document.querySelector("#host-key-path").value !== "");
  await page.fill("#host-group", "prod");
  await page.getByRole("button", { name: "Save" }).click();
  await card(page, "web").waitFor();

  const [dialogOptions] = await calls(page, "plugin:dialog|open");
  assert.deepEqual(dialogOptions.options, {
    multiple: false,
    filters: [{ name: "Key File", extensions: ["pem", "key", "ppk", "pub", ""] }],
  });
  const [{ host: added }] = await calls(page, "save_host");
  assert.match(added.id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  assert.deepEqual({ ...added, id: "" }, {
    id: "",
    label: "web",
    address: "10.0.0.5",
    port: 22,
    username: "deploy",
    method: "key",
    keyPath: "/home/me/.ssh/id_ed25519",
    group: "prod",
  });
  await page.locator('[data-group="prod"]').waitFor();

  // Edit from the context menu: a port out of range keeps the editor open and saves nothing.
  await card(page, "web").click({ button: "right" });
  await page.getByRole("menuitem", { name: "Edit Host Details" }).click();
  const editor = page.getByRole("dialog", { name: "Edit Host" });
  await editor.waitFor();
  assert.equal(await page.inputValue("#host-key-path"), "/home/me/.ssh/id_ed25519");
  await page.fill("#host-port", "70000");
  await page.getByRole("button", { name: "Save" }).click();
  assert.equal(await editor.isVisible(), true);
  await page.fill("#host-port", "2222");
  await page.getByRole("radio", { name: "Password" }).click();
  await page.fill("#host-password", "s3cret");
  await page.press("#host-password", "Enter");
  await editor.waitFor({ state: "hidden" });
  await page.waitForFunction(() => window.__fakeShell.callsOf("save_host").length === 2);
  const edited = (await calls(page, "save_host"))[1].host;
  assert.equal(edited.id, added.id);
  assert.equal(edited.port, 2222);
  assert.equal(edited.password, "s3cret");
  assert.equal("keyPath" in edited, false, "switching to a password drops the key path");

  // Duplicate: a copy with a new id and " (Copy)".
  await card(page, "web").first().click({ button: "right" });
  await page.getByRole("menuitem", { name: "Duplicate" }).click();
  await card(page, "web (Copy)").waitFor();
  const stored = await db(page);
  assert.equal(stored.hosts.length, 2);
  assert.notEqual(stored.hosts[1].id, stored.hosts[0].id);
  assert.deepEqual({ ...stored.hosts[1], id: "", label: "" }, { ...stored.hosts[0], id: "", label: "" });

  // Remove both from the menu; the list ends empty (the last host does not linger).
  for (const label of ["web (Copy)", "web"]) {
    await card(page, label).click({ button: "right" });
    await page.getByRole("menuitem", { name: "Remove" }).click();
    await card(page, label).waitFor({ state: "detached" });
  }
  await page.getByText("No hosts found").waitFor();
  assert.deepEqual((await db(page)).hosts, []);
  assert.deepEqual(errors, []);
  await context.close();
});

test("a modal fits a short window with its header and buttons in view, and holds the keyboard focus", async () => {
  const { context, page, errors } = await openWithStore(
    { hosts: [host("h1", "Web")], groups: ["Default"] },
    { viewport: { width: 800, height: 520 } },
  );
  await card(page, "Web").click(); // selected: Enter on the list would connect it
  await page.getByRole("button", { name: "Add Host" }).click();
  const dialog = page.getByRole("dialog", { name: "New Host" });
  await dialog.waitFor();
  await page.getByRole("radio", { name: "Key Path" }).click();

  const inView = async (locator) => {
    const box = await locator.boundingBox();
    return box !== null && box.y >= 0 && box.y + box.height <= 520 && box.x >= 0 && box.x + box.width <= 800;
  };
  assert.ok(await inView(dialog), "the panel fits the window");
  assert.ok(await inView(dialog.getByRole("heading", { name: "New Host" })), "title in view");
  assert.ok(await inView(dialog.getByRole("button", { name: "Save" })), "Save in view");
  assert.ok(await inView(dialog.getByRole("button", { name: "Cancel" })), "Cancel in view");
  // The fields scroll inside the panel, and the last one can be reached.
  const group = dialog.locator("#host-group");
  await group.scrollIntoViewIfNeeded();
  assert.ok(await inView(group), "the last field scrolls into view");
  assert.ok(await inView(dialog.getByRole("heading", { name: "New Host" })), "the title stays");

  // The focus is the dialog's: Tab cycles inside it, keys reach no page shortcut.
  const focusInDialog = () =>
    page.evaluate(() => document.querySelector('[role="dialog"]').contains(document.activeElement));
  assert.ok(await focusInDialog(), "focus taken on opening");
  for (let i = 0; i < 14; i++) {
    await page.keyboard.press(i % 3 === 2 ? "Shift+Tab" : "Tab");
    assert.ok(await focusInDialog(), `focus inside after Tab ${i + 1}`);
  }
  await dialog.getByRole("button", { name: "Cancel" }).focus();
  await page.keyboard.press("Control+1");
  await page.keyboard.press("Enter"); // activates Cancel, nothing else
  await dialog.waitFor({ state: "detached" });
  assert.equal(await page.locator("[data-tab-id]").count(), 0, "Enter did not connect the selected host");
  assert.deepEqual(errors, []);
  await context.close();
});

test("groups are added, offered for deletion only when empty, and refusals are shown as the store words them", async () => {
  const hosts = [host("h1", "app", { group: "prod" })];
  const { context, page, errors } = await openWithStore({ hosts, groups: ["Default", "default", "prod", "stale"] });
  await card(page, "app").waitFor();

  await page.getByRole("button", { name: "Add Group" }).click();
  const addDialog = page.getByRole("dialog", { name: "Add Group" });
  const save = addDialog.getByRole("button", { name: "Save" });
  await page.fill("#group-name", "   ");
  assert.equal(await save.isDisabled(), true);
  await page.fill("#group-name", "  ops  ");
  await save.click();
  await addDialog.waitFor({ state: "hidden" });
  await page.waitForFunction(() => window.__db.groups.includes("ops"));
  assert.deepEqual(await calls(page, "add_group"), [{ name: "ops" }]);

  // Only empty groups, never any casing of Default.
  await page.getByRole("button", { name: "Delete Group" }).click();
  const deleteDialog = page.getByRole("dialog", { name: "Delete Group" });
  await deleteDialog.waitFor();
  const offered = await deleteDialog.locator(".max-h-64 button").allTextContents();
  assert.deepEqual(offered, ["ops", "stale"]);
  const remove = deleteDialog.getByRole("button", { name: "Remove" });
  assert.equal(await remove.isDisabled(), true);

  // Answering no to the question deletes nothing.
  await deleteDialog.getByRole("button", { name: "stale" }).click();
  await remove.click();
  await page.waitForFunction(() => window.__fakeShell.confirms.length === 1);
  assert.deepEqual(await page.evaluate(() => window.__fakeShell.confirms), ["Delete group “stale”?"]);
  assert.equal((await calls(page, "delete_group")).length, 0);

  // Another window gave "stale" a host meanwhile: the store's text is shown unchanged
  // and the dialog stays with the group chosen.
  await page.evaluate(() => window.__db.hosts.push({ ...window.__db.hosts[0], id: "h2", group: "stale" }));
  await page.evaluate(() => window.__fakeShell.queueConfirm(true));
  await remove.click();
  await page.waitForFunction(() => window.__fakeShell.messages.length === 1);
  assert.deepEqual(await page.evaluate(() => window.__fakeShell.messages), ["Group not empty"]);
  assert.equal(await deleteDialog.isVisible(), true);
  assert.equal(await remove.isEnabled(), true);

  // A refusal for the default group reads the same way.
  await page.evaluate(() => window.__fakeShell.handle("delete_group", () => {
    throw "Cannot delete Default group";
  }));
  await page.evaluate(() => window.__fakeShell.queueConfirm(true));
  await remove.click();
  await page.waitForFunction(() => window.__fakeShell.messages.length === 2);
  assert.equal(await page.evaluate(() => window.__fakeShell.messages[1]), "Cannot delete Default group");

  // A successful deletion closes the dialog and the group disappears.
  await page.evaluate(() => window.__fakeShell.unhandle("delete_group"));
  await page.evaluate(() => window.__fakeShell.handle("delete_group", ({ name }) => {
    window.__db.groups = window.__db.groups.filter((g) => g !== name);
    return null;
  }));
  await deleteDialog.getByRole("button", { name: "ops" }).click();
  await page.evaluate(() => window.__fakeShell.queueConfirm(true));
  await remove.click();
  await deleteDialog.waitFor({ state: "hidden" });
  assert.equal((await db(page)).groups.includes("ops"), false);
  assert.deepEqual(errors, []);
  await context.close();
});

test("search, sort and keyboard selection of the host list", async () => {
  const hosts = [
    host("1", "web10"),
    host("2", "Web2"),
    host("3", "app", { address: "10.0.0.5" }),
    host("4", "db", { group: "data", address: "WEB.internal" }),
  ];
  const { context, page, errors } = await openWithStore({ hosts, groups: ["Default", "data"] });
  await card(page, "db").waitFor();
  assert.deepEqual(await cardLabels(page), ["web10", "Web2", "app", "db"]);

  const search = page.getByPlaceholder("Search hosts...");
  await search.fill("web");
  assert.deepEqual(await cardLabels(page), ["web10", "Web2"]);
  await search.fill("WEB");
  assert.deepEqual(await cardLabels(page), ["web10", "Web2", "db"]);
  await search.fill("10.0");
  assert.deepEqual(await cardLabels(page), ["app"]);
  await search.fill("");

  const sort = page.getByRole("button", { name: "Sort by name" });
  await sort.click();
  assert.deepEqual(await cardLabels(page), ["app", "Web2", "web10", "db"]);
  await sort.click();
  assert.deepEqual(await cardLabels(page), ["web10", "Web2", "app", "db"]);
  assert.equal(await sort.textContent(), "Z-A");
  assert.equal(await page.evaluate(() => localStorage.getItem("mirel_host_sort_name")), "desc");
  await sort.click();
  assert.equal(await page.evaluate(() => localStorage.getItem("mirel_host_sort_name")), "none");

  await page.getByRole("button", { name: "List View" }).click();
  assert.equal(await page.evaluate(() => localStorage.getItem("mirel_host_view_mode")), "list");

  // Arrows walk the shown order (collapsed groups included); Ctrl+Delete asks in
  // Chinese and removes only on yes.
  await page.locator('[data-group="data"] [role="button"][aria-expanded]').click();
  // Deleting from the search field is never possible: take the focus out of it.
  await search.press("Control+Delete");
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowDown");
  const connect = page.getByRole("button", { name: "Connect" });
  assert.equal(await connect.isEnabled(), true);
  await page.keyboard.press("Delete");
  await page.keyboard.press("Control+Delete");
  await page.waitForFunction(() => window.__fakeShell.confirms.length === 1);
  assert.deepEqual(await page.evaluate(() => window.__fakeShell.confirms), ["确定删除主机 “db” 吗？"]);
  assert.equal((await calls(page, "delete_host")).length, 0);
  await page.evaluate(() => window.__fakeShell.queueConfirm(true));
  await page.keyboard.press("Control+Delete");
  await page.waitForFunction(() => window.__db.hosts.length === 3);
  assert.deepEqual(await calls(page, "delete_host"), [{ id: "4" }]);
  await page.waitForFunction(() => !document.querySelector('[data-group="data"]'));
  assert.equal(await connect.isDisabled(), true);
  assert.deepEqual(errors, []);
  await context.close();
});

test("the language and the terminal theme are chosen in Settings and survive a reload", async () => {
  const { context, page, errors } = await openWithStore({ hosts: [host("1", "web")] });
  await page.evaluate(() => {
    window.__themeEvents = 0;
    window.addEventListener("mirelkovan-terminal-theme-changed", () => window.__themeEvents++);
  });
  assert.equal(await page.evaluate(() => localStorage.getItem("language")), "en");
  assert.equal(await page.evaluate(() => localStorage.getItem("terminalThemeName")), "Default");

  await page.locator('[data-sidebar-item="settings"]').click();
  await page.getByRole("heading", { name: "Settings" }).waitFor();
  await page.getByRole("button", { name: "中文" }).click();
  await page.getByRole("heading", { name: "设置" }).waitFor();
  assert.equal(await page.locator('[data-sidebar-item="hosts"]').textContent(), "主机");
  assert.equal(await page.evaluate(() => localStorage.getItem("language")), "zh");

  await page.locator('[data-theme-card="Dracula"]').click();
  assert.equal(await page.locator("[data-current-theme]").textContent(), "Dracula");
  assert.equal(await page.evaluate(() => localStorage.getItem("terminalThemeName")), "Dracula");
  assert.equal(await page.evaluate(() => window.__themeEvents), 1);

  await page.reload();
  await page.waitForSelector('[data-sidebar-item="hosts"]');
  await page.getByPlaceholder("搜索主机...").waitFor();
  assert.equal(await page.getByRole("button", { name: "添加主机" }).isVisible(), true);
  await page.locator('[data-sidebar-item="settings"]').click();
  assert.equal(await page.locator("[data-current-theme]").textContent(), "Dracula");
  assert.equal(await page.getByRole("button", { name: "中文" }).getAttribute("aria-pressed"), "true");
  assert.deepEqual(errors, []);
  await context.close();
});

test("an AI key kept in local storage by an older page moves to the store and leaves storage", async () => {
  const { context, page, errors } = await openWithStore(
    {},
    { before: 'if (!sessionStorage.getItem("seeded")) { localStorage.setItem("aiApiKey", "sk-old"); sessionStorage.setItem("seeded", "1"); }' },
  );
  await page.waitForFunction(() => window.__fakeShell.callsOf("save_ai_config").length === 1);
  assert.deepEqual(await calls(page, "save_ai_config"), [{ baseUrl: "", apiKey: "sk-old", model: "gpt-4o-mini" }]);
  await page.waitForFunction(() => localStorage.getItem("aiApiKey") === null);
  assert.equal((await db(page)).ai.api_key, "sk-old");
  const stored = await page.evaluate(() => JSON.stringify({ ...localStorage }));
  assert.equal(stored.includes("sk-old"), false);
  assert.deepEqual(errors, []);
  await context.close();
});

test("screenshot of the host list", async () => {
  const hosts = [
    host("1", "web-1", { group: "production", icon: "ubuntu", address: "10.0.1.11" }),
    host("2", "web-2", { group: "production", icon: "debian", address: "10.0.1.12" }),
    host("3", "db-primary", { group: "production", icon: "centos", address: "10.0.2.5", username: "postgres" }),
    host("4", "build", { group: "Default", icon: "arch", address: "build.lan" }),
    host("5", "mac-mini", { group: "Default", icon: "macos", address: "192.168.1.20", username: "me" }),
    host("6", "Local shell", { method: "local", port: 0, address: "localhost", username: "local", group: "Default" }),
    host("7", "staging", { group: "", address: "staging.example.org" }),
  ];
  const { context, page, errors } = await openWithStore({ hosts, groups: ["Default", "production"] });
  await card(page, "staging").waitFor();
  await card(page, "web-2").click();
  await page.screenshot({ path: process.env.HOSTS_SCREENSHOT ?? "/tmp/mirelkovan-hosts.png" });
  assert.deepEqual(errors, []);
  await context.close();
});

test("sidebar navigation and the sidebar's drag edge", async () => {
  const { context, page, errors } = await openWithStore({ hosts: [host("1", "web")] });
  await card(page, "web").waitFor();
  const width = () => page.$eval("aside", (aside) => aside.getBoundingClientRect().width);
  assert.equal(await width(), 250);
  assert.equal(await page.locator('[data-sidebar-item="hosts"]').getAttribute("aria-current"), "page");

  const edge = await page.$eval("[data-sidebar-resizer]", (strip) => {
    const rect = strip.getBoundingClientRect();
    return { x: rect.x + rect.width / 2, y: rect.y + 100 };
  });
  await page.mouse.move(edge.x, edge.y);
  await page.mouse.down();
  await page.mouse.move(500, 300);
  assert.equal(await width(), 222);
  await page.mouse.move(100, 300);
  await page.mouse.up();
  assert.equal(await width(), 160);
  assert.equal(await page.evaluate(() => document.body.style.cursor), "default");
  await page.mouse.move(400, 300);
  assert.equal(await width(), 160, "the drag ended with the mouse-up");

  // Another view takes the host area; the host list leaves and comes back.
  await page.locator('[data-sidebar-item="port-forwarding"]').click();
  await page.locator("[data-forwarding-view]").waitFor();
  assert.equal(await page.locator("[data-host-id]").count(), 0);
  await page.locator('[data-sidebar-item="hosts"]').click();
  await card(page, "web").waitFor();
  assert.deepEqual(errors, []);
  await context.close();
});
