// The port-forwarding view against the fake shell: rules from the store, labels and port
// texts on save, start and stop with the running marks of the 2000 ms poll, delete of a
// running rule, the host chooser; and the terminal pane's automatic start of marked rules.
import { test } from "node:test";
import assert from "node:assert/strict";
import { sharedAppBrowser } from "../support/harness.mjs";
import { calls, host, openWithStore, tunnel } from "../support/fake-store.mjs";
import { waitForPaneText } from "../support/pane-text.mjs";
import { assertBoxesShown, assertFocusTrail } from "../support/page-checks.mjs";

const shared = sharedAppBrowser();

/** In the page: forward commands that keep a list of running forwards (window.__active). */
function installForwards() {
  const shell = window.__fakeShell;
  const active = [];
  window.__active = active;
  shell.handle("register_session_config", () => null);
  shell.handle("get_active_forwards", () => active.map((f) => ({ ...f })));
  const start = (id, port, type) => {
    active.push({ id, port, type });
    return null;
  };
  const stop = (id, port, type) => {
    const i = active.findIndex((f) => f.id === id && f.port === port && f.type === type);
    if (i >= 0) active.splice(i, 1);
    return null;
  };
  shell.handle("start_local_forward", ({ id, localPort }) => start(id, localPort, "Local"));
  shell.handle("start_remote_forward", ({ id, remotePort }) => start(id, remotePort, "Remote"));
  shell.handle("stop_local_forward", ({ id, localPort }) => stop(id, localPort, "Local"));
  shell.handle("stop_remote_forward", ({ id, remotePort }) => stop(id, remotePort, "Remote"));
}

const hosts = [
  host("h1", "web", { group: "prod", keyPath: "/keys/web", password: null, method: "key" }),
  host("h2", "db"),
  host("h3", "cache", { group: "prod" }),
];

async function openView(initial, options = {}) {
  const opened = await openWithStore(shared, { hosts, ...initial }, {
    ...options,
    before: `${options.before ?? ""};(${installForwards})();`,
    beforeGoto: (p) => p.clock.install(),
  });
  const { page } = opened;
  await page.locator('[data-sidebar-item="port-forwarding"]').click();
  await page.locator("[data-forwarding-view]").waitFor();
  return opened;
}

const cardIds = (page) => page.$$eval("[data-rule-card]", (cards) => cards.map((c) => c.getAttribute("data-rule-card")));
const running = (page) =>
  page.$$eval('[data-rule-card][data-running="true"]', (cards) => cards.map((c) => c.getAttribute("data-rule-card")));
const stored = (page) => page.evaluate(() => window.__db.tunnels);
const poll = async (page) => {
  const before = (await calls(page, "get_active_forwards")).length;
  await page.clock.runFor(2000);
  await page.waitForFunction((n) => window.__fakeShell.callsOf("get_active_forwards").length > n, before);
};
const press = (page, selector) => page.locator(selector).dispatchEvent("mousedown");
const fill = (page, name, text) => page.locator(`[data-rule-panel] [data-field="${name}"]`).fill(text);

test("rules are grouped by host with their labels, searched, and saved with the port and label rules", async () => {
  const tunnels = [
    tunnel("t-db", "h2", 22, { label: "  ", dest_host: "db", dest_port: 5432 }),
    tunnel("t-web", "h1", 8080, { label: "Web admin" }),
    tunnel("t-socks", "h1", 1080, { direction: "dynamic", dest_host: "", dest_port: 0, label: "socks" }),
  ];
  const { context, page, errors } = await openView({ tunnels });
  await page.waitForFunction(() => document.querySelectorAll("[data-rule-card]").length === 3);
  const groups = await page.$$eval("[data-rule-group]", (gs) => gs.map((g) => [g.getAttribute("data-rule-group"), g.querySelector("h3").textContent]));
  assert.deepEqual(groups, [["h1", "web"], ["h2", "db"]]);
  const lines = await page.$$eval("[data-rule-card]", (cards) =>
    cards.map((c) => [c.querySelector("[data-type-letter]").textContent, c.querySelector("[data-rule-label]").textContent, c.querySelector("[data-rule-route]").textContent]),
  );
  assert.deepEqual(lines, [
    ["L", "Web admin", "8080 → 127.0.0.1:80"],
    ["D", "socks", "SOCKS 1080"],
    ["L", "22 -> db:5432", "22 → db:5432"],
  ]);
  await page.locator("[data-rule-search]").fill("WEB");
  assert.deepEqual(await cardIds(page), ["t-web"]);
  await page.locator("[data-rule-search]").fill("");

  // A new rule starts on the first saved host; Save without the required fields only complains.
  await press(page, "[data-new-forwarding]");
  await press(page, '[data-new-rule-type="Dynamic"]');
  await page.locator('[data-rule-panel="__new__"]').waitFor();
  assert.equal(await page.locator("[data-host-field]").getAttribute("data-host-field"), "h1");
  assert.deepEqual(
    await page.$$eval("[data-type-button]", (bs) => bs.map((b) => [b.textContent, b.getAttribute("data-active")])),
    [["Local", "false"], ["Remote", "false"], ["Dynamic", "true"]],
  );
  await press(page, "[data-rule-save]");
  assert.match(await page.locator("[data-rule-error]").textContent(), /^Please set jump host and local port/);
  const before = (await stored(page)).length;

  // Dynamic with only a port: no destination, the label from the ports.
  await fill(page, "localPort", "1080");
  await press(page, "[data-rule-save]");
  await page.locator("[data-saved-notice]").waitFor();
  const saved = (await stored(page)).at(-1);
  assert.equal((await stored(page)).length, before + 1);
  assert.match(saved.id, /^tunnel-\d+$/);
  assert.deepEqual({ ...saved, id: "" }, {
    id: "", host_id: "h1", local_port: 1080, dest_host: "", dest_port: 0, direction: "dynamic", auto_start: false, label: "1080 -> ?:?",
  });
  assert.equal(await page.locator("[data-rule-panel]").getAttribute("data-rule-panel"), saved.id);
  await page.clock.runFor(2100);
  await page.locator("[data-saved-notice]").waitFor({ state: "detached" });

  // Switching the type keeps the form; port texts keep their leading number only.
  await press(page, '[data-type-button="Local"]');
  await fill(page, "destinationAddress", "10.0.0.9");
  // The label of an unnamed rule is made of the texts as typed.
  for (const [local, dest, want] of [
    ["8080x", "443", [8080, 443, "8080x -> 10.0.0.9:443"]],
    ["abc", "5432", [0, 5432, "abc -> 10.0.0.9:5432"]],
  ]) {
    await fill(page, "localPort", local);
    await fill(page, "destinationPort", dest);
    await press(page, "[data-rule-save]");
    await page.waitForFunction(([id, port]) => window.__db.tunnels.find((t) => t.id === id)?.local_port === port, [saved.id, want[0]]);
    const row = (await stored(page)).find((t) => t.id === saved.id);
    assert.deepEqual([row.local_port, row.dest_port, row.label, row.direction], [...want, "local_to_remote"]);
  }
  // A port the back end cannot take is its argument error, shown as the rule's error.
  await fill(page, "localPort", "70000");
  await press(page, "[data-rule-save]");
  assert.match(await page.locator("[data-rule-error]").textContent(), /^invalid args `tunnel` for command `save_tunnel`/);
  assert.deepEqual(errors, []);
  await context.close();
});

test("start and stop follow the rule's type, and the poll marks only the first matching rule", async () => {
  const tunnels = [
    tunnel("a", "h1", 8080),
    tunnel("b", "h1", 8080, { label: "same port" }),
    tunnel("r", "h2", 2222, { direction: "remote_to_local", dest_port: 3000 }),
    tunnel("d", "h2", 1080, { direction: "dynamic" }),
  ];
  const { context, page, errors } = await openView({ tunnels });
  await page.waitForFunction(() => document.querySelectorAll("[data-rule-card]").length === 4);
  await page.clock.pauseAt(Date.now() + 60_000);

  await press(page, '[data-rule-card="a"] [data-rule-start]');
  await page.waitForFunction(() => document.querySelector('[data-rule-card="a"]').dataset.running === "true");
  const [config] = await calls(page, "register_session_config");
  // The view's settings carry no method: the back end chooses by the key file.
  assert.deepEqual(config.config, { id: "h1", host: "web.example", port: 22, username: "root", password: null, key_path: "/keys/web" });
  assert.deepEqual(await calls(page, "start_local_forward"), [{ id: "h1", localPort: 8080, destHost: "127.0.0.1", destPort: 80 }]);
  await poll(page);
  assert.deepEqual(await running(page), ["a"], "the same host, port and type marks only the first rule");
  assert.equal(await page.locator('[data-rule-card="a"] [data-running-dot]').count(), 1);

  await press(page, '[data-rule-card="r"]');
  await press(page, "[data-panel-start]");
  await page.locator("[data-panel-stop]").waitFor();
  assert.deepEqual(await calls(page, "start_remote_forward"), [{ id: "h2", remotePort: 2222, destHost: "127.0.0.1", destPort: 3000 }]);
  await press(page, "[data-panel-stop]");
  await page.locator("[data-panel-start]").waitFor();
  assert.deepEqual(await calls(page, "stop_remote_forward"), [{ id: "h2", remotePort: 2222 }]);

  // Dynamic: settings registered, then a message box; no forward command.
  await press(page, '[data-rule-card="d"] [data-rule-start]');
  await page.waitForFunction(() => window.__fakeShell.messages.length === 1);
  assert.equal((await calls(page, "register_session_config")).length, 3);
  // A failing start: "Start failed:" and the text; nothing marked.
  await page.evaluate(() => window.__fakeShell.handle("start_local_forward", () => {
    throw "Address already in use (os error 98)";
  }));
  await press(page, '[data-rule-card="b"] [data-rule-start]');
  await page.waitForFunction(() => window.__fakeShell.messages.length === 2);
  const messages = await page.evaluate(() => window.__fakeShell.messages);
  assert.match(messages[0], /Dynamic/);
  assert.equal(messages[1], "Start failed: Address already in use (os error 98)");
  assert.equal((await calls(page, "register_session_config")).length, 4);
  assert.equal((await calls(page, "start_local_forward")).length, 2);
  assert.equal((await calls(page, "start_remote_forward")).length, 1);

  // A running rule saved with another port stops its old forward first, so nothing runs under
  // the old port (the other rule of that port shows stopped too); Start runs the new port.
  await page.evaluate(() => window.__fakeShell.handle("start_local_forward", ({ id, localPort }) => {
    window.__active.push({ id, port: localPort, type: "Local" });
    return null;
  }));
  await press(page, '[data-rule-card="a"]');
  await fill(page, "localPort", "8081");
  await press(page, "[data-rule-save]");
  await page.waitForFunction(() => window.__db.tunnels.find((t) => t.id === "a").local_port === 8081);
  const order = await page.evaluate(() =>
    window.__fakeShell.calls.map((c) => c.cmd).filter((cmd) => cmd === "stop_local_forward" || cmd === "save_tunnel"),
  );
  assert.deepEqual(order, ["stop_local_forward", "save_tunnel"]);
  assert.deepEqual(await calls(page, "stop_local_forward"), [{ id: "h1", localPort: 8080 }]);
  await page.waitForFunction(() => !document.querySelector('[data-running="true"]'));
  await poll(page);
  assert.deepEqual(await running(page), []);
  await press(page, '[data-rule-card="a"] [data-rule-start]');
  await page.waitForFunction(() => document.querySelector('[data-rule-card="a"]').dataset.running === "true");
  assert.deepEqual((await calls(page, "start_local_forward")).at(-1), { id: "h1", localPort: 8081, destHost: "127.0.0.1", destPort: 80 });

  // Stop from the card: the mark goes at once, before the next poll.
  await press(page, '[data-rule-card="a"] [data-rule-stop]');
  await page.waitForFunction(() => !document.querySelector('[data-running="true"]'));
  assert.deepEqual((await calls(page, "stop_local_forward")).at(-1), { id: "h1", localPort: 8081 });
  assert.deepEqual(errors, []);
  await context.close();
});

test("deleting a running rule stops it first, also when the stop fails; a failed delete keeps the question", async () => {
  const tunnels = [tunnel("a", "h1", 8080), tunnel("b", "h2", 9090)];
  const { context, page, errors } = await openView({ tunnels });
  await page.waitForFunction(() => document.querySelectorAll("[data-rule-card]").length === 2);
  await page.clock.pauseAt(Date.now() + 60_000);
  await press(page, '[data-rule-card="a"]');
  await press(page, "[data-panel-start]");
  await page.locator("[data-panel-stop]").waitFor();

  // The backdrop closes the question; nothing is deleted.
  await press(page, "[data-panel-delete]");
  await page.locator('[data-delete-dialog="a"]').waitFor();
  assert.equal(await page.locator("[data-delete-dialog] p").first().textContent(), "a");
  await page.mouse.click(5, 5);
  await page.locator("[data-delete-dialog]").waitFor({ state: "detached" });

  await page.evaluate(() => {
    window.__fakeShell.handle("stop_local_forward", () => {
      throw "stop refused";
    });
  });
  await press(page, "[data-panel-delete]");
  await page.locator("[data-delete-confirm]").click();
  await page.locator("[data-delete-dialog]").waitFor({ state: "detached" });
  const order = await page.evaluate(() =>
    window.__fakeShell.calls.map((c) => c.cmd).filter((cmd) => cmd === "stop_local_forward" || cmd === "delete_tunnel"),
  );
  assert.deepEqual(order, ["stop_local_forward", "delete_tunnel"]);
  assert.deepEqual((await stored(page)).map((t) => t.id), ["b"]);
  assert.deepEqual(await cardIds(page), ["b"]);
  await page.locator("[data-forwarding-empty]").waitFor();

  // A failing delete shows its text and leaves the question open.
  await page.evaluate(() => window.__fakeShell.handle("delete_tunnel", () => {
    throw "database is locked";
  }));
  await press(page, '[data-rule-card="b"] [data-rule-delete]');
  await page.locator("[data-delete-confirm]").click();
  await page.getByText("database is locked").first().waitFor();
  assert.equal(await page.locator('[data-delete-dialog="b"]').count(), 1);
  assert.deepEqual(await calls(page, "stop_remote_forward"), [], "a rule that does not run is not stopped");
  assert.deepEqual(errors, []);
  await context.close();
});

test("the host chooser goes from groups to hosts and sets the rule's host; NEW HOST opens the editor", async () => {
  const many = [...hosts, host("h4", "", { address: "10.0.0.4", group: null, icon: "ubuntu", username: "ops" })];
  const { context, page, errors } = await openWithStore(shared, { hosts: many }, { before: `(${installForwards})();` });
  await page.locator('[data-sidebar-item="port-forwarding"]').click();
  await press(page, "[data-new-forwarding]");
  await press(page, '[data-new-rule-type="Local"]');
  await press(page, "[data-host-field]");
  await page.locator("[data-host-chooser]").waitFor();
  const groups = await page.$$eval("[data-chooser-group]", (cards) => cards.map((c) => c.textContent));
  assert.deepEqual(groups, ["prod2 Hosts", "Default2 Hosts"]);
  assert.equal(await page.locator("[data-chooser-host]").count(), 0, "no hosts before a group or a search");

  await press(page, '[data-chooser-group="Default"]');
  assert.deepEqual(await page.$$eval("[data-chooser-host]", (cards) => cards.map((c) => c.textContent)), ["dbroot@db.example", "10.0.0.4ops@10.0.0.4"]);
  await page.locator("[data-chooser-search]").fill("nothing");
  await page.getByText("No hosts found").waitFor();
  await page.locator("[data-chooser-search]").fill("");
  await press(page, "[data-chooser-groups-link]");
  await page.locator("[data-chooser-search]").fill("CACHE");
  await press(page, '[data-chooser-host="h3"]');
  await page.locator("[data-host-chooser]").waitFor({ state: "detached" });
  assert.equal(await page.locator("[data-host-field]").getAttribute("data-host-field"), "h3");
  assert.equal(await page.locator("[data-host-field]").textContent(), "prodcacheHosts");

  // The chooser keeps its place while the panel stays; NEW HOST closes it and opens the editor.
  await press(page, "[data-host-field]");
  assert.equal(await page.locator("[data-chooser-search]").inputValue(), "CACHE");
  await press(page, "[data-chooser-new-host]");
  await page.locator('[role="dialog"][aria-label="New Host"]').waitFor();
  assert.equal(await page.locator("[data-host-chooser]").count(), 0);
  assert.deepEqual(errors, []);
  await context.close();
});

test("in Chinese the type switch shows the whole menu texts, and a Dynamic rule's Start says why it cannot run", async () => {
  const tunnels = [tunnel("d", "h2", 1080, { direction: "dynamic" })];
  const { context, page, errors } = await openView({ tunnels }, { before: 'localStorage.setItem("language", "zh")' });
  await press(page, '[data-rule-card="d"] [data-rule-start]');
  await page.waitForFunction(() => window.__fakeShell.messages.length === 1);
  assert.deepEqual(await page.evaluate(() => window.__fakeShell.messages), ["动态（SOCKS5）转发无法启动：只有本地转发和远程转发规则可以运行。"]);
  await press(page, "[data-new-forwarding]");
  await press(page, '[data-new-rule-type="Remote"]');
  assert.deepEqual(await page.$$eval("[data-type-button]", (bs) => bs.map((b) => b.textContent)), ["本地转发", "远程转发", "动态转发"]);
  await press(page, "[data-rule-save]");
  assert.equal(await page.locator("[data-rule-error]").textContent(), "请填写中转主机与本地端口；本地/远程转发还需填写目标地址与端口。");
  assert.deepEqual(errors, []);
  await context.close();
});

test("the rule list and panel fit the view, not the window: at 800 px beside the sidebar nothing is cut or squeezed", async () => {
  const tunnels = [tunnel("a", "h1", 8080, { label: "Web admin console" })];
  for (const [language, width, height, exampleColumns] of [
    ["en", 800, 520, 1],
    ["zh", 800, 520, 1],
    ["en", 1280, 800, 3],
  ]) {
    const { context, page, errors } = await openView({ tunnels }, {
      viewport: { width, height },
      before: `localStorage.setItem("language", "${language}")`,
    });
    await page.waitForFunction(() => document.querySelectorAll("[data-rule-card]").length === 1);
    await press(page, '[data-rule-card="a"] [data-rule-start]');
    await press(page, '[data-rule-card="a"]');
    await page.locator("[data-panel-stop]").waitFor();
    const list = { within: "[data-rule-list]", across: true };
    const panel = { within: "[data-rule-panel]", across: true };
    await assertBoxesShown(page, "[data-rule-card], [data-rule-card] button", { ...list, maxLines: Infinity });
    await assertBoxesShown(page, "[data-rule-label], [data-rule-route]", list);
    await assertBoxesShown(page, "[data-example]", { ...panel, maxLines: Infinity });
    await assertBoxesShown(page, "[data-rule-title], [data-rule-header] p, [data-rule-header] button, [data-type-button], [data-example] span", panel);
    const rows = await page.$$eval("[data-example]", (cards) => new Set(cards.map((c) => Math.round(c.getBoundingClientRect().top))).size);
    assert.equal(rows, 3 / exampleColumns, `${language} ${width}: ${exampleColumns} example column(s)`);
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test("the delete question and the host chooser hold the keyboard and close on Escape", async () => {
  const { context, page, errors } = await openView({ tunnels: [tunnel("a", "h1", 8080)] });
  await page.waitForFunction(() => document.querySelectorAll("[data-rule-card]").length === 1);
  await press(page, '[data-rule-card="a"]');
  await press(page, "[data-panel-delete]");
  await assertFocusTrail(page, '[data-delete-dialog="a"]');
  await page.keyboard.press("Escape");
  await page.locator("[data-delete-dialog]").waitFor({ state: "detached" });
  assert.deepEqual(await calls(page, "delete_tunnel"), []);

  await press(page, "[data-host-field]");
  await assertFocusTrail(page, "[data-host-chooser]", 12);
  await page.keyboard.press("Escape");
  await page.locator("[data-host-chooser]").waitFor({ state: "detached" });
  assert.equal(await page.locator("[data-host-field]").getAttribute("data-host-field"), "h1");
  assert.deepEqual(errors, []);
  await context.close();
});

test("a terminal that connects starts its host's marked rules that do not run yet, one after the other", async () => {
  const tunnels = [
    tunnel("plain", "h2", 1111),
    tunnel("auto-local", "h2", 2222, { auto_start: true, dest_host: "db", dest_port: 5432 }),
    tunnel("running", "h2", 3333, { auto_start: true, direction: "remote_to_local" }),
    tunnel("dynamic", "h2", 4444, { auto_start: true, direction: "dynamic" }),
    tunnel("fails", "h2", 5555, { auto_start: true }),
    tunnel("auto-remote", "h2", 6666, { auto_start: true, direction: "remote_to_local", dest_port: 3000 }),
  ];
  const before = `(${installForwards})();
    window.__active.push({ id: "h2", port: 3333, type: "Remote" });
    window.__fakeShell.handle("start_local_forward", ({ localPort }) => {
      if (localPort === 5555) throw "Session config not found";
      return null;
    });`;
  const { context, page, errors } = await openWithStore(shared, { hosts, tunnels }, { before });
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: shared.server.url });
  await page.dblclick('[data-host-id="h2"]');
  await page.waitForFunction(() => window.__fakeShell.callsOf("start_remote_forward").length === 1);
  const sent = await page.evaluate(() =>
    window.__fakeShell.calls
      .filter((c) => /forward|register_session_config|get_tunnels/.test(c.cmd))
      .map((c) => [c.cmd, c.args]),
  );
  const db = hosts[1];
  const config = { id: "h2", host: db.address, port: 22, username: "root", password: "pw", key_path: null, method: "password" };
  assert.deepEqual(sent, [
    ["get_tunnels", { hostId: "h2" }],
    ["get_active_forwards", {}],
    ["register_session_config", { config }],
    ["start_local_forward", { id: "h2", localPort: 2222, destHost: "db", destPort: 5432 }],
    ["register_session_config", { config }],
    ["start_local_forward", { id: "h2", localPort: 5555, destHost: "127.0.0.1", destPort: 80 }],
    ["register_session_config", { config }],
    ["start_remote_forward", { id: "h2", remotePort: 6666, destHost: "127.0.0.1", destPort: 3000 }],
  ]);
  const paneId = await page.locator("[data-pane-id]").getAttribute("data-pane-id");
  const text = await waitForPaneText(page, paneId, "Auto-starting forwarding: 6666");
  for (const line of [
    "Auto-starting forwarding: 2222 -> db:5432",
    "Auto-starting forwarding: 5555 -> 127.0.0.1:80",
    "Failed to auto-start forwarding 5555: Session config not found",
    "Auto-starting forwarding: 6666 -> 127.0.0.1:3000",
  ]) {
    assert.ok(text.includes(line), `${line} in the terminal: ${text}`);
  }
  assert.ok(!text.includes("3333") && !text.includes("4444") && !text.includes("1111"));
  assert.deepEqual(errors, []);
  await context.close();
});

test("screenshot of the forwarding view", async () => {
  const tunnels = [tunnel("a", "h1", 8080, { label: "Web admin" }), tunnel("r", "h2", 2222, { direction: "remote_to_local", dest_port: 3000 })];
  const { context, page, errors } = await openView({ tunnels });
  await page.waitForFunction(() => document.querySelectorAll("[data-rule-card]").length === 2);
  await press(page, '[data-rule-card="a"] [data-rule-start]');
  await press(page, '[data-rule-card="r"]');
  await page.locator("[data-forward-diagram]").hover();
  const base = process.env.FORWARDING_SCREENSHOT ?? "/tmp/mirelkovan-forwarding";
  await page.screenshot({ path: `${base}.png` });
  await press(page, "[data-host-field]");
  await press(page, '[data-chooser-group="prod"]');
  await page.screenshot({ path: `${base}-chooser.png` });
  assert.deepEqual(errors, []);
  await context.close();
});
