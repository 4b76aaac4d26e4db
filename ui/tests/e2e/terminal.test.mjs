// Terminal tabs and split panes against the fake shell: opening a tab, output and
// working-directory reports, splitting and closing panes, the host-key dialog and
// the lines written when a session ends.
import { test } from "node:test";
import assert from "node:assert/strict";
import { sharedAppBrowser, openPage } from "../support/harness.mjs";
import { paneText, waitForPaneText } from "../support/pane-text.mjs";
import { assertBoxesShown } from "../support/page-checks.mjs";

const shared = sharedAppBrowser();

/**
 * A back end for one host: live SSH sessions are kept by id, so that a pane that
 * mounts again finds its session through ssh_session_exists.
 */
function fakeBackEnd() {
  window.__live = window.__fakeShell.sshHost();
}

async function openHostTab(setup = fakeBackEnd) {
  const opened = await openPage(shared.browser, shared.server.url, { setup });
  const { page } = opened;
  await opened.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: shared.server.url });
  await page.dblclick('[data-host-id="h1"]');
  const tabId = await page.locator("[data-tab-id]").first().getAttribute("data-tab-id");
  return { ...opened, tabId };
}

const calls = (page, cmd) => page.evaluate((name) => window.__fakeShell.callsOf(name).map((c) => c.args), cmd);

async function waitForCall(page, cmd, predicate = "true") {
  await page.waitForFunction(
    ([name, test]) => window.__fakeShell.callsOf(name).some((c) => new Function("args", `return ${test}`)(c.args)),
    [cmd, predicate],
  );
}

const emit = (page, event, payload) => page.evaluate(([e, p]) => window.__fakeShell.emit(e, p), [event, payload]);

const paneIds = (page) =>
  page.locator("[data-pane-id]").evaluateAll((panes) => panes.map((pane) => pane.getAttribute("data-pane-id")));

test("a host opens a connected tab whose output and directory reports reach the terminal", async () => {
  const { context, page, errors, tabId } = await openHostTab();
  await waitForCall(page, "connect_ssh", `args.config.id === "${tabId}"`);
  const [connect] = await calls(page, "connect_ssh");
  assert.deepEqual(connect.config, {
    id: tabId,
    host: "10.0.0.5",
    port: 22,
    username: "root",
    password: "pw",
    key_path: null,
    method: "password",
  });

  // Subscriptions were in place before the connect went out.
  const listens = await page.evaluate(() =>
    window.__fakeShell.calls.filter((c) => c.cmd === "plugin:event|listen").map((c) => c.args.event),
  );
  assert.ok(listens.includes(`ssh_data_${tabId}`) && listens.includes(`ssh_close_${tabId}`));

  await waitForCall(page, "detect_os", `args.id === "${tabId}"`);
  await emit(page, `ssh_data_${tabId}`, "hello-\x1b]7;file://web/srv/data%20here\x07world\r\n$ ");
  const text = await waitForPaneText(page, tabId, "hello-world");
  assert.match(text, /Connecting to root@10\.0\.0\.5\.\.\./);

  // The reported directory is where a split pane starts: its first write is the cd line.
  await page.locator(`[data-pane-id="${tabId}"] .xterm-helper-textarea`).focus();
  await page.keyboard.press("Control+Shift+D");
  await page.waitForFunction(() => document.querySelectorAll("[data-pane-id]").length === 2);
  const [, newPane] = await paneIds(page);
  await waitForCall(page, "write_ssh", `args.id === "${newPane}"`);
  const writes = (await calls(page, "write_ssh")).filter((w) => w.id === newPane);
  assert.equal(writes[0].data, "cd '/srv/data here'\n");

  // A report carrying a control character is not taken up.
  await emit(page, `ssh_data_${newPane}`, "\x1b]7;file://web/tmp/x%0Arm%20-rf%20~\x07");
  await page.keyboard.press("Control+Shift+D");
  await page.waitForFunction(() => document.querySelectorAll("[data-pane-id]").length === 3);
  const third = (await paneIds(page)).find((id) => id !== tabId && id !== newPane);
  await waitForCall(page, "connect_ssh", `args.config.id === "${third}"`);
  // detect_os follows the cd line on the direct path.
  await waitForCall(page, "detect_os", `args.id === "${third}"`);
  const thirdWrites = (await calls(page, "write_ssh")).filter((w) => w.id === third);
  assert.equal(thirdWrites.find((w) => w.data.startsWith("cd "))?.data, "cd '/srv/data here'\n");
  assert.deepEqual(errors, []);
  await context.close();
});

test("terminal output is acknowledged once xterm has parsed it, every byte of a large flood", async () => {
  const { context, page, errors, tabId } = await openHostTab();
  await waitForCall(page, "detect_os", `args.id === "${tabId}"`);
  const event = `ssh_data_${tabId}`;
  // 3 MB in three events: 30,000 numbered lines of 100 characters, then an end mark.
  const samples = await page.evaluate(async (name) => {
    const line = (n) => String(n).padStart(6, "0") + "-".repeat(92) + "\r\n";
    for (let part = 0; part < 3; part++) {
      let text = "";
      for (let n = part * 10000; n < (part + 1) * 10000; n++) text += line(n);
      window.__fakeShell.emitOutput(name, text);
    }
    window.__fakeShell.emitOutput(name, "FLOOD-END\r\n");
    // Owed bytes shortly after delivery, and once everything is parsed.
    await new Promise((resolve) => setTimeout(resolve, 30));
    const early = window.__fakeShell.owedOutput(name);
    const started = performance.now();
    while (window.__fakeShell.owedOutput(name) > 0 && performance.now() - started < 30000) {
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    return { early, late: window.__fakeShell.owedOutput(name) };
  }, event);
  assert.ok(samples.early > 0, "output counted as shown before xterm parsed it");
  assert.equal(samples.late, 0);
  const acked = await page.evaluate(() => window.__fakeShell.acknowledged.reduce((sum, [, n]) => sum + n, 0));
  assert.equal(acked, 30000 * 100 + "FLOOD-END\r\n".length);
  const text = await waitForPaneText(page, tabId, "FLOOD-END");
  assert.match(text, /029999-{92}\s*FLOOD-END/);
  assert.deepEqual(errors, []);
  await context.close();
});

test("a working-directory report is only taken when it is a file URL with a plain path", async () => {
  const { context, page, errors, tabId } = await openHostTab();
  await waitForCall(page, "detect_os", `args.id === "${tabId}"`);
  const textarea = page.locator(`[data-pane-id="${tabId}"] .xterm-helper-textarea`);
  /**
   * Emits one report, reconnects (Ctrl+Shift+R, after the back end has lost the session,
   * so the pane connects anew) and answers the cd lines the new connect typed.
   */
  const cdAfter = async (payload) => {
    await page.evaluate((id) => {
      window.__fakeShell.clearCalls();
      window.__live.delete(id);
    }, tabId);
    await emit(page, `ssh_data_${tabId}`, `\x1b]7;${payload}\x07$ `);
    await textarea.focus();
    await page.keyboard.press("Control+Shift+R");
    await waitForCall(page, "detect_os", `args.id === "${tabId}"`);
    return (await calls(page, "write_ssh")).filter((w) => w.data.startsWith("cd ")).map((w) => w.data);
  };

  assert.deepEqual(await cdAfter("file://web/srv/app%20one"), ["cd '/srv/app one'\n"]);
  // Hostile or malformed reports are ignored: the pane keeps the last good directory.
  const hostile = [
    "x'; touch /tmp/pwned; '",
    "/tmp/plain-path",
    "file://web/tmp/a%27%3Btouch%20pwned%3B%27",
    "file://web/tmp/a%5C%27%3Btouch%20x%3B%23",
    "file://web/tmp/$(id)",
    "file://web/tmp/%60id%60",
    "file://web/tmp/x%0Arm%20-rf%20~",
    "file://web/tmp/!!",
    "http://web/tmp",
  ];
  for (const payload of hostile) {
    assert.deepEqual(await cdAfter(payload), ["cd '/srv/app one'\n"], payload);
  }
  // A plain path in any script still counts.
  assert.deepEqual(await cdAfter("file://web/home/%E7%94%A8%E6%88%B7/v1.2"), ["cd '/home/用户/v1.2'\n"]);
  assert.deepEqual(errors, []);
  await context.close();
});

test("splitting to three panes and closing one keeps the other sessions and fits the tab", async () => {
  const { context, page, errors, tabId } = await openHostTab();
  // A pane that moves while its first connect is still held would connect afresh.
  await waitForCall(page, "detect_os", `args.id === "${tabId}"`);
  await emit(page, `ssh_data_${tabId}`, "first pane output\r\n");

  const textarea = (id) => page.locator(`[data-pane-id="${id}"] .xterm-helper-textarea`);
  await textarea(tabId).focus();
  await page.keyboard.press("Control+\\");
  await page.waitForFunction(() => document.querySelectorAll("[data-pane-id]").length === 2);
  const second = (await paneIds(page))[1];
  // Let the first connect finish (it is held 600 ms) before the pane moves again.
  await waitForCall(page, "detect_os", `args.id === "${second}"`);
  await textarea(second).focus();
  await page.keyboard.press("Control+Shift+D");
  await page.waitForFunction(() => document.querySelectorAll("[data-pane-id]").length === 3);
  const panes = await paneIds(page);
  const third = panes[2];
  await waitForCall(page, "connect_ssh", `args.config.id === "${third}"`);
  await page.waitForFunction(() => !document.querySelector('[role="dialog"]'));
  await page.waitForTimeout(300);

  const prompt = "\x1b[1;32mroot@web\x1b[0m:\x1b[1;34m~\x1b[0m$ ";
  await emit(page, `ssh_data_${tabId}`, `${prompt}uname -a\r\nLinux web 6.1.0-18-amd64 x86_64 GNU/Linux\r\n${prompt}`);
  await emit(page, `ssh_data_${second}`, `${prompt}ls\r\n\x1b[1;34mbin\x1b[0m  \x1b[1;34metc\x1b[0m  notes.txt\r\n${prompt}`);
  await emit(page, `ssh_data_${third}`, `${prompt}uptime\r\n 10:42:01 up 12 days,  3:04,  1 user,  load average: 0.08, 0.03, 0.01\r\n${prompt}`);
  await page.waitForTimeout(200);
  await page.screenshot({ path: process.env.SPLIT_SCREENSHOT ?? "/tmp/mirelkovan-split.png" });

  // The first pane moved in the tree but kept its session and its buffer.
  const connects = (await calls(page, "connect_ssh")).map((c) => c.config.id);
  assert.deepEqual(connects.sort(), [tabId, second, third].sort());
  assert.match(await paneText(page, tabId), /first pane output/);

  // Three panes side by side and stacked, all inside the tab, none overflowing.
  const boxes = await page.evaluate(() => {
    const area = document.querySelector("[data-tab-view]").getBoundingClientRect();
    const panes = [...document.querySelectorAll("[data-pane-id]")].map((p) => p.getBoundingClientRect());
    return { area: { left: area.left, right: area.right, top: area.top, bottom: area.bottom }, panes };
  });
  for (const pane of boxes.panes) {
    assert.ok(pane.left >= boxes.area.left - 0.5 && pane.right <= boxes.area.right + 0.5, "pane inside horizontally");
    assert.ok(pane.top >= boxes.area.top - 0.5 && pane.bottom <= boxes.area.bottom + 0.5, "pane inside vertically");
  }
  const [a, b, c] = boxes.panes;
  // Rebalanced by leaves: the left pane a third of the width, the stacked pair two thirds.
  assert.ok(Math.abs(a.width - (a.width + b.width) / 3) < 2, "left pane gets a third of the width");
  assert.ok(Math.abs(b.left - c.left) < 1 && b.bottom <= c.top, "the right two are stacked");
  assert.equal(await page.locator('[role="separator"]').count(), 2);

  // Dragging the vertical divider far left stops where the left side keeps 120 px.
  const divider = page.locator('[role="separator"][aria-orientation="vertical"]');
  const grip = await divider.boundingBox();
  await page.mouse.move(grip.x + 3, grip.y + grip.height / 2);
  await page.mouse.down();
  await page.mouse.move(5, grip.y + grip.height / 2, { steps: 4 });
  await page.mouse.up();
  const leftWidth = await page.locator(`[data-pane-id="${tabId}"]`).evaluate((pane) => pane.getBoundingClientRect().width);
  assert.ok(leftWidth >= 115 && leftWidth <= 125, `left pane ${leftWidth} px wide`);
  assert.equal(await page.evaluate(() => document.body.style.userSelect), "");

  // Broadcast: typed keys reach every pane of the tab in leaf order, the typing one included.
  await textarea(tabId).focus();
  await page.keyboard.press("Control+Shift+I");
  assert.equal(await page.locator("[data-broadcast-badge]").count(), 3);
  await page.evaluate(() => window.__fakeShell.clearCalls());
  await page.keyboard.type("a");
  await page.waitForFunction(() => window.__fakeShell.callsOf("write_ssh").length === 3);
  assert.deepEqual(await calls(page, "write_ssh"), [tabId, second, third].map((id) => ({ id, data: "a" })));
  await page.keyboard.press("Control+Shift+I");
  assert.equal(await page.locator("[data-broadcast-badge]").count(), 0);

  // The second pane's shell ends; Ctrl+D in the ended pane closes it.
  await emit(page, `ssh_close_${second}`, "exit_status:0");
  await waitForPaneText(page, second, "Disconnected.");
  await textarea(second).focus();
  await page.keyboard.press("Control+D");
  await page.waitForFunction(() => document.querySelectorAll("[data-pane-id]").length === 2);
  assert.deepEqual(await paneIds(page), [tabId, third]);

  // After the grace period the closed pane's session is released; the others stay.
  await page.waitForTimeout(1000);
  const disconnects = (await calls(page, "disconnect_ssh")).map((d) => d.id);
  assert.ok(disconnects.includes(second));
  assert.ok(!disconnects.includes(tabId) && !disconnects.includes(third));
  assert.equal((await calls(page, "connect_ssh")).length, 0, "no pane connected again");
  assert.match(await paneText(page, tabId), /first pane output/);
  assert.deepEqual(errors, []);
  await context.close();
});

test("an unknown host key is shown and, accepted and remembered, confirms the connection", async () => {
  const fingerprint = "SHA256:q1w2e3r4t5y6u7i8o9p0a1s2d3f4g5h6j7k8l9z0x1c";
  const { context, page, errors, tabId } = await openHostTab(`(${fakeBackEnd})();
    window.__fakeShell.handle("connect_ssh", () => "verification_needed:${fingerprint}");`);
  const dialog = page.getByText("Are you sure you want to connect?");
  await dialog.waitFor();
  assert.ok(await page.getByText(fingerprint, { exact: true }).isVisible());
  assert.ok(await page.getByText("The authenticity of 10.0.0.5 can not be established.").isVisible());

  await page.getByRole("button", { name: "Add and continue" }).click();
  await waitForCall(page, "confirm_connection");
  assert.deepEqual(await calls(page, "confirm_connection"), [{ id: tabId, addToKnownHosts: true }]);
  await dialog.waitFor({ state: "detached" });
  const text = await waitForPaneText(page, tabId, "Connected!");
  assert.match(text, /Connecting to root@10\.0\.0\.5\.\.\./);
  // No start directory and no forwarding rules on this path.
  assert.deepEqual(await calls(page, "get_tunnels"), []);

  // Typed keys now reach the session.
  await page.locator(`[data-pane-id="${tabId}"] .xterm-helper-textarea`).focus();
  await page.keyboard.type("ls");
  await page.waitForFunction(() => window.__fakeShell.callsOf("write_ssh").length >= 2);
  assert.deepEqual(
    (await calls(page, "write_ssh")).map((w) => w.data),
    ["l", "s"],
  );
  assert.deepEqual(errors, []);
  await context.close();
});

test("the host-key dialog holds the keyboard: keys never reach the terminal, the fingerprint is taken by one click", async () => {
  const fingerprint = "SHA256:q1w2e3r4t5y6u7i8o9p0a1s2d3f4g5h6j7k8l9z0x1c";
  const { context, page, errors, tabId } = await openHostTab(`(${fakeBackEnd})();
    window.__fakeShell.handle("connect_ssh", () => "verification_needed:${fingerprint}");`);
  const dialog = page.getByRole("dialog", { name: "Are you sure you want to connect?" });
  await dialog.waitFor();
  const focusInDialog = () =>
    page.evaluate(() => document.querySelector('[role="dialog"]').contains(document.activeElement));
  await page.waitForFunction(() => document.querySelector('[role="dialog"]')?.contains(document.activeElement));

  // Even with the terminal asked to take the focus, the dialog takes it back.
  await page.locator(`[data-pane-id="${tabId}"] .xterm-helper-textarea`).focus();
  assert.ok(await focusInDialog(), "the dialog keeps the focus");
  for (const key of ["Enter", "Control+D", "x", "Control+Shift+R", "Tab", "Tab", "Tab", "Tab"]) {
    await page.keyboard.press(key);
    assert.ok(await focusInDialog(), `focus inside after ${key}`);
  }
  await page.waitForTimeout(300);
  assert.ok(await dialog.isVisible(), "the question still stands");
  assert.equal(await page.locator("[data-tab-id]").count(), 1, "the tab is still open");
  assert.deepEqual(await calls(page, "write_ssh"), []);
  assert.deepEqual(await calls(page, "disconnect_ssh"), []);
  assert.deepEqual(await calls(page, "confirm_connection"), []);
  assert.equal((await calls(page, "connect_ssh")).length, 1);

  // One click selects the whole fingerprint (the pane's no-select rule does not apply to it).
  await dialog.locator("[data-fingerprint]").click();
  assert.equal(await page.evaluate(() => window.getSelection().toString()), fingerprint);

  // Closing gives the focus back to the pane's terminal.
  await dialog.getByRole("button", { name: "Close", exact: true }).click();
  await dialog.waitFor({ state: "detached" });
  await page.waitForFunction(
    (id) => document.activeElement === document.querySelector(`[data-pane-id="${id}"] .xterm-helper-textarea`),
    tabId,
  );
  assert.deepEqual(await calls(page, "disconnect_ssh"), [{ id: tabId }]);
  assert.deepEqual(errors, []);
  await context.close();
});

test("the host-key screen names the key type the back end reports, or none, in both languages", async () => {
  const fingerprint = "SHA256:q1w2e3r4t5y6u7i8o9p0a1s2d3f4g5h6j7k8l9z0x1c";
  const cases = [
    ["en", " ED25519", "ED25519 fingerprint is:"],
    ["en", " RSA", "RSA fingerprint is:"],
    ["en", "", "Fingerprint is:"],
    ["zh", " ED25519", "ED25519 指纹为："],
    ["zh", " RSA", "RSA 指纹为："],
    ["zh", "", "指纹为："],
  ];
  for (const [language, suffix, label] of cases) {
    const { context, page, errors } = await openHostTab(`localStorage.setItem("language", "${language}"); (${fakeBackEnd})();
      window.__fakeShell.handle("connect_ssh", () => "verification_needed:${fingerprint}${suffix}");`);
    const screen = page.getByRole("dialog");
    await screen.locator("[data-fingerprint]").waitFor();
    const what = `${language}${suffix || " (no type)"}`;
    assert.equal(await screen.locator("[data-fingerprint-label]").textContent(), label, what);
    assert.equal(await screen.locator("[data-fingerprint]").textContent(), fingerprint, what);
    assert.doesNotMatch(await screen.textContent(), /ECDSA/, what);
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test("in an 800×520 window the host-key answers are in view without scrolling, in both languages", async () => {
  for (const language of ["en", "zh"]) {
    const opened = await openPage(shared.browser, shared.server.url, {
      viewport: { width: 800, height: 520 },
      setup: `localStorage.setItem("language", "${language}"); (${fakeBackEnd})();
        window.__fakeShell.handle("connect_ssh", () => "verification_needed:SHA256:q1w2e3r4t5y6u7i8o9p0a1s2d3f4g5h6j7k8l9z0x1c");`,
    });
    const { context, page, errors } = opened;
    await page.dblclick('[data-host-id="h1"]');
    const screen = page.getByRole("dialog");
    await screen.locator("[data-fingerprint]").waitFor();
    assert.equal(await screen.locator("button").count(), 3);
    await assertBoxesShown(page, '[role="dialog"] button', { maxLines: 1 });
    assert.ok(await screen.evaluate((el) => el.scrollHeight <= el.clientHeight), `${language}: the screen does not scroll`);
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test("a link in terminal output opens in the system browser only when the native confirmation says yes", async () => {
  const { context, page, errors, tabId } = await openHostTab();
  await waitForCall(page, "detect_os", `args.id === "${tabId}"`);
  const link = (url, text) => `\x1b]8;;${url}\x07${text}\x1b]8;;\x07`;
  await emit(
    page,
    `ssh_data_${tabId}`,
    `\x1b[2J\x1b[H${link("https://docs.example.test/a?b=1", "docs-link-".repeat(4))}\r\n` +
      `${link("mailto:ops@example.test", "mail-link-".repeat(4))}\r\n`,
  );
  await waitForPaneText(page, tabId, "mail-link-");
  const [{ rows }] = (await calls(page, "resize_ssh")).slice(-1);
  const screen = await page.locator(`[data-pane-id="${tabId}"] .xterm-screen`).boundingBox();
  const rowHeight = screen.height / rows;
  const clickRow = async (row) => {
    const x = screen.x + 24;
    const y = screen.y + rowHeight * (row + 0.5);
    await page.mouse.move(x, y - 2);
    await page.mouse.move(x, y);
    await page.waitForTimeout(100);
    await page.mouse.down();
    await page.mouse.up();
  };
  const question = "Do you want to navigate to https://docs.example.test/a?b=1?\n\nWARNING: This link could potentially be dangerous";

  await clickRow(0); // answered no (the fake shell's default)
  await page.waitForFunction(() => window.__fakeShell.confirms.length === 1);
  await page.waitForTimeout(200);
  assert.deepEqual(await page.evaluate(() => window.__fakeShell.openedUrls), []);

  await page.evaluate(() => window.__fakeShell.queueConfirm(true));
  await clickRow(0);
  await page.waitForFunction(() => window.__fakeShell.openedUrls.length === 1);
  assert.deepEqual(await page.evaluate(() => window.__fakeShell.confirms), [question, question]);
  assert.deepEqual(await page.evaluate(() => window.__fakeShell.openedUrls), ["https://docs.example.test/a?b=1"]);

  // Other schemes are neither asked about nor opened.
  await page.evaluate(() => window.__fakeShell.queueConfirm(true));
  await clickRow(1);
  await page.waitForTimeout(300);
  assert.equal(await page.evaluate(() => window.__fakeShell.confirms.length), 2);
  assert.equal(await page.evaluate(() => window.__fakeShell.openedUrls.length), 1);
  assert.deepEqual(errors, []);
  await context.close();
});

test("the tab bar keeps its buttons in view with 12 tabs at 800 px: tabs shrink, then the strip scrolls", async () => {
  const opened = await openPage(shared.browser, shared.server.url, { setup: fakeBackEnd, viewport: { width: 800, height: 600 } });
  const { context, page, errors } = opened;
  for (let i = 0; i < 12; i++) {
    if (i > 0) {
      // Opening a tab hides the host list; bring it back.
      await page.getByRole("button", { name: "Toggle Left Sidebar" }).click();
      await page.locator('[data-sidebar-item="hosts"]').click();
    }
    await page.dblclick('[data-host-id="h1"]');
    await page.waitForFunction((n) => document.querySelectorAll("[data-tab-id]").length === n, i + 1);
  }
  const layout = await page.evaluate(() => {
    const box = (el) => {
      const r = el.getBoundingClientRect();
      return { left: r.left, right: r.right, width: r.width };
    };
    const strip = document.querySelector("[data-tab-strip]");
    const tabs = [...document.querySelectorAll("[data-tab-id]")];
    const active = document.querySelector('[data-tab-id][aria-pressed="true"]');
    return {
      page: { scrollWidth: document.documentElement.scrollWidth, bodyScrollWidth: document.body.scrollWidth, scrollX: window.scrollX },
      buttons: ["New tab", "Toggle Left Sidebar", "Toggle Right Sidebar"].map((name) =>
        box(document.querySelector(`[aria-label="${name}"]`)),
      ),
      strip: { ...box(strip), scrollWidth: strip.scrollWidth, clientWidth: strip.clientWidth },
      tabWidths: tabs.map((tab) => tab.getBoundingClientRect().width),
      active: box(active),
      pane: box(document.querySelector("[data-pane-id]:not([style*='display: none'])") ?? document.querySelector("[data-pane-id]")),
    };
  });
  assert.ok(layout.page.scrollWidth <= 800 && layout.page.bodyScrollWidth <= 800, "the page does not scroll sideways");
  assert.equal(layout.page.scrollX, 0);
  for (const button of layout.buttons) assert.ok(button.left >= 0 && button.right <= 800, "button in view");
  for (const width of layout.tabWidths) assert.ok(width >= 119.5 && width <= 200.5, `tab ${width} px wide`);
  assert.ok(layout.strip.scrollWidth > layout.strip.clientWidth, "the strip scrolls");
  assert.ok(layout.strip.right <= layout.buttons[0].left + 0.5, "the strip ends before the + button");
  // The newest (active) tab was scrolled into view.
  assert.ok(layout.active.left >= layout.strip.left - 0.5 && layout.active.right <= layout.strip.right + 0.5);
  await page.screenshot({ path: process.env.TABBAR_SCREENSHOT ?? "/tmp/mirelkovan-tabbar-800.png" });

  // A vertical wheel over the strip scrolls it sideways; the first tab comes back into view.
  await page.locator("[data-tab-strip]").hover();
  await page.mouse.wheel(0, -5000);
  await page.waitForFunction(() => document.querySelector("[data-tab-strip]").scrollLeft === 0);
  assert.deepEqual(errors, []);
  await context.close();
});

test("a lost connection reconnects once; a normal end and a failed reconnect wait for Enter", async () => {
  const { context, page, errors, tabId } = await openHostTab();
  await waitForCall(page, "detect_os");

  await emit(page, `ssh_close_${tabId}`, "disconnected");
  await waitForPaneText(page, tabId, "Connection lost. Reconnecting...");
  await page.waitForFunction(() => window.__fakeShell.callsOf("detect_os").length === 2);
  // Reconnects write no banner and show no overlay.
  assert.equal((await paneText(page, tabId)).match(/Connecting to/g).length, 1);

  await emit(page, `ssh_close_${tabId}`, "eof");
  const ended = await waitForPaneText(page, tabId, "Disconnected.");
  await page.waitForTimeout(400);
  assert.equal((await calls(page, "connect_ssh")).length, 2, "no reconnect after a normal end");
  assert.ok(ended.indexOf("Disconnected.") > ended.indexOf("Connection lost."));

  // Other keys are dropped while disconnected; Enter reconnects.
  const textarea = page.locator(`[data-pane-id="${tabId}"] .xterm-helper-textarea`);
  await textarea.focus();
  await page.keyboard.type("x");
  await page.keyboard.press("Enter");
  await waitForPaneText(page, tabId, "Reconnecting...");
  await page.waitForFunction(() => window.__fakeShell.callsOf("detect_os").length === 3);
  assert.ok(!(await calls(page, "write_ssh")).some((w) => w.data === "x"));

  // The next loss reconnects automatically, that attempt fails, and no other follows.
  await page.evaluate(() => window.__fakeShell.handle("connect_ssh", () => Promise.reject("Connection refused")));
  await emit(page, `ssh_close_${tabId}`, "disconnected");
  await page.getByRole("heading", { name: "Connection Failed" }).waitFor();
  const failed = await waitForPaneText(page, tabId, "Press Enter to retry.");
  assert.match(failed, /Connection failed: Connection refused/);
  await page.waitForTimeout(600);
  assert.equal((await calls(page, "connect_ssh")).length, 4);
  assert.deepEqual(errors, []);
  await context.close();
});

test("tab keys pick tabs and open the active pane's search; closing the active tab shows the hosts", async () => {
  const { context, page, errors, tabId: first } = await openHostTab();
  await waitForCall(page, "detect_os", `args.id === "${first}"`);
  await emit(page, `ssh_data_${first}`, "aaa ab AB\r\n");

  // A second tab of the same host, opened from the host list again.
  await page.getByRole("button", { name: "Toggle Left Sidebar" }).click();
  await page.locator('[data-sidebar-item="hosts"]').click();
  await page.dblclick('[data-host-id="h1"]');
  await page.waitForFunction(() => document.querySelectorAll("[data-tab-id]").length === 2);
  const second = await page.locator("[data-tab-id]").nth(1).getAttribute("data-tab-id");
  assert.notEqual(second, first);
  const activeTab = () => page.locator('[data-tab-id][aria-pressed="true"]').getAttribute("data-tab-id");
  assert.equal(await activeTab(), second);
  // The connecting screen holds the keyboard like every modal: wait until it has gone.
  await waitForCall(page, "detect_os", `args.id === "${second}"`);
  await page.waitForFunction(() => !document.querySelector('[role="dialog"]'));

  await page.locator(`[data-pane-id="${second}"] .xterm-helper-textarea`).focus();
  await page.keyboard.press("Control+1");
  assert.equal(await activeTab(), first);
  // No fifth tab: nothing changes, and the key never reaches the shell.
  await page.keyboard.press("Control+5");
  assert.equal(await activeTab(), first);
  assert.ok(!(await calls(page, "write_ssh")).some((w) => w.data === "5"));

  // Primary+F opens the search of the shown tab's pane; the count is case-blind and
  // does not overlap.
  await page.locator(`[data-pane-id="${first}"] .xterm-helper-textarea`).focus();
  await page.keyboard.press("Control+Shift+F");
  const input = page.locator(`[data-pane-id="${first}"] input[placeholder="Search text"]`);
  await input.waitFor();
  await page.waitForFunction(() => document.activeElement?.placeholder === "Search text");
  await page.keyboard.type("aa");
  await page.waitForFunction(() => document.querySelector("[data-search-counter]")?.textContent === "1/1");
  await input.fill("AB");
  await page.waitForFunction(() => /^\d\/2$/.test(document.querySelector("[data-search-counter]")?.textContent));
  await page.keyboard.press("Escape");
  await input.waitFor({ state: "detached" });
  // Escape gives the keyboard back to the terminal.
  assert.ok(
    await page.evaluate(
      (id) => document.activeElement === document.querySelector(`[data-pane-id="${id}"] .xterm-helper-textarea`),
      first,
    ),
  );
  assert.equal(await page.locator(`[data-pane-id="${second}"] input`).count(), 0);

  // Closing the shown tab brings the host area forward, not the neighbouring tab.
  await page.locator(`[data-tab-id="${first}"]`).hover();
  await page.locator(`[data-tab-id="${first}"] button[aria-label="Close tab"]`).click();
  await page.waitForFunction(() => document.querySelectorAll("[data-tab-id]").length === 1);
  assert.ok(await page.locator('[data-host-id="h1"]').isVisible());
  assert.equal(await page.locator('[data-tab-id][aria-pressed="true"]').count(), 0);
  await page.waitForFunction(
    (id) => window.__fakeShell.callsOf("disconnect_ssh").some((c) => c.args.id === id),
    first,
  );
  assert.deepEqual(errors, []);
  await context.close();
});

test("a local pane restarts a shell that ends at once, reports start failures in the terminal and splits into its directory", async () => {
  const localSetup = `(${fakeBackEnd})();
    window.__fakeShell.handle("get_hosts", () => [{ id: "h1", label: "", address: "localhost", port: 0,
      username: "local", method: "local", password: null, keyPath: null, group: "Default", icon: "linux" }]);
    window.__fakeShell.handle("create_pty", () => null);
    window.__fakeShell.handle("resize_pty", () => null);
    window.__fakeShell.handle("write_pty", () => null);
    window.__fakeShell.handle("close_pty", () => null);`;
  const { context, page, errors, tabId } = await openHostTab(localSetup);
  const ptyStarts = async () => (await calls(page, "create_pty")).map((c) => c.config);

  await waitForCall(page, "create_pty");
  const [start] = await ptyStarts();
  assert.equal(start.id, tabId);
  assert.ok(start.cols > 0 && start.rows > 0 && !("initial_cwd" in start));

  // A shell that ends right after its start is restarted once without a word...
  await emit(page, `pty_close_${tabId}`, null);
  await page.waitForFunction(() => window.__fakeShell.callsOf("create_pty").length === 2);
  assert.deepEqual((await calls(page, "close_pty")).map((c) => c.id), [tabId]);
  // ...and the second quick end is reported.
  await emit(page, `pty_close_${tabId}`, null);
  const closed = await waitForPaneText(page, tabId, "Local terminal closed. Press Enter to restart.");
  assert.ok(!closed.includes("Connecting to"));
  assert.equal((await ptyStarts()).length, 2);

  // Enter restarts; a start the back end refuses is written into the terminal.
  await page.evaluate(() => window.__fakeShell.unhandle("create_pty"));
  await page.locator(`[data-pane-id="${tabId}"] .xterm-helper-textarea`).focus();
  await page.keyboard.press("Enter");
  const failed = await waitForPaneText(page, tabId, "Press Enter to retry.");
  assert.match(failed, /Reconnecting\.\.\.\r?\n.*\r?\n?Local terminal failed: Command create_pty not found/s);
  assert.equal(await page.locator('[role="dialog"]').count(), 0, "no dialog for a local start");

  // Started again, a reported directory is where a split pane's shell starts.
  await page.evaluate(() => window.__fakeShell.handle("create_pty", () => null));
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => window.__fakeShell.callsOf("create_pty").length === 4);
  await emit(page, `pty_data_${tabId}`, "\x1b]7;file://box/home/u%20v\x07$ ");
  await page.waitForTimeout(700);
  await page.keyboard.press("Control+Shift+D");
  // The moved pane starts again under its id (the back end keeps the running shell);
  // the new pane starts in the reported directory.
  await page.waitForFunction(() => window.__fakeShell.callsOf("create_pty").length === 6);
  const later = (await ptyStarts()).slice(4);
  assert.ok(later.some((c) => c.id === tabId));
  const split = later.find((c) => c.id !== tabId);
  assert.equal(split.initial_cwd, "/home/u v");
  assert.deepEqual(errors, []);
  await context.close();
});

/**
 * Objects of the page still reachable after a full garbage collection: helper text
 * areas of terminals (one per xterm), canvases and WebGL contexts, and the page's
 * listeners left in the fake shell.
 */
async function retained(context, page) {
  const cdp = await context.newCDPSession(page);
  await cdp.send("HeapProfiler.enable");
  const count = async (prototype, filter) => {
    const { result } = await cdp.send("Runtime.evaluate", { expression: prototype });
    const { objects } = await cdp.send("Runtime.queryObjects", { prototypeObjectId: result.objectId });
    const { result: n } = await cdp.send("Runtime.callFunctionOn", {
      objectId: objects.objectId,
      functionDeclaration: `function () { return this.filter(${filter}).length; }`,
      returnByValue: true,
    });
    return n.value;
  };
  for (let i = 0; i < 3; i++) await cdp.send("HeapProfiler.collectGarbage");
  const found = {
    terminals: await count("HTMLTextAreaElement.prototype", "(e) => e.classList.contains('xterm-helper-textarea')"),
    canvases: await count("HTMLCanvasElement.prototype", "() => true"),
    // The terminals' event listeners; the page's own listeners of store changes stay.
    listeners: await page.evaluate(() => window.__fakeShell.listeners().filter((l) => l.event !== "host_store_changed").length),
    storeListeners: await page.evaluate(() => window.__fakeShell.listeners().filter((l) => l.event === "host_store_changed").length),
  };
  await cdp.detach();
  return found;
}

/** The fake back end, with the window host's word that a graphics processor draws (WebGL). */
function gpuBackEnd() {
  window.__MIRELKOVAN_RENDERING__ = "gpu";
  window.__live = window.__fakeShell.sshHost();
}

/** Canvases inside each pane, by pane id. */
const paneCanvases = (page) =>
  page.locator("[data-pane-id]").evaluateAll((panes) =>
    Object.fromEntries(panes.map((p) => [p.getAttribute("data-pane-id"), p.querySelectorAll("canvas").length])),
  );

// The renderer add-on keeps the last terminal it saw reachable (a module-wide logger) until the
// next one is made: at most one closed terminal stays, never more, whatever the cycles.
test("closed tabs give their terminals, canvases and listeners back, cycle after cycle", async () => {
  const { context, page, errors } = await openHostTab(gpuBackEnd);
  const closeTabs = async () => {
    while ((await page.locator("[data-tab-id]").count()) > 0) {
      const tab = page.locator("[data-tab-id]").first();
      await tab.hover();
      await tab.locator('[aria-label="Close tab"]').click();
    }
    // Sessions and terminals outlive their pane for a grace period.
    await page.waitForTimeout(1500);
  };
  const openTabs = async (n) => {
    for (let i = 0; i < n; i++) {
      if (!(await page.locator('[data-host-id="h1"]').isVisible())) {
        await page.getByRole("button", { name: "Toggle Left Sidebar" }).click();
        await page.locator('[data-sidebar-item="hosts"]').click();
      }
      await page.dblclick('[data-host-id="h1"]');
      await page.waitForFunction((count) => document.querySelectorAll("[data-tab-id]").length === count, i + 1);
    }
    const ids = await page.locator("[data-tab-id]").evaluateAll((tabs) => tabs.map((t) => t.getAttribute("data-tab-id")));
    for (const id of ids) {
      await waitForCall(page, "detect_os", `args.id === "${id}"`);
      await emit(page, `ssh_data_${id}`, Array.from({ length: 2000 }, (_, n) => `line ${n}`).join("\r\n") + "\r\n$ ");
    }
    return ids;
  };
  await closeTabs();
  const empty = await retained(context, page);
  assert.ok(empty.terminals <= 1 && empty.canvases === 0 && empty.listeners === 0, JSON.stringify(empty));
  for (let cycle = 0; cycle < 3; cycle++) {
    const ids = await openTabs(5);
    const five = await retained(context, page);
    assert.equal(five.terminals, 5, `cycle ${cycle}: the five open terminals, no closed one`);
    assert.ok(five.canvases > 0 && five.listeners === 10);
    // Only the shown tab's terminal draws with WebGL; the hidden ones hold no canvas.
    const drawing = Object.entries(await paneCanvases(page)).filter(([, n]) => n > 0).map(([id]) => id);
    assert.deepEqual(drawing, [ids.at(-1)], `cycle ${cycle}`);
    await closeTabs();
    assert.deepEqual(await retained(context, page), empty, `cycle ${cycle}: all of ${ids} given back`);
  }
  assert.deepEqual(errors, []);
  await context.close();
});
