// The right sidebar against the fake shell: AI chat streaming and Stop, failures of a
// start, skills on a selection with Insert, snippets, the status and resources panes,
// the managers, and a closed tab's request being stopped.
import { test } from "node:test";
import assert from "node:assert/strict";
import { sharedAppBrowser, openPage } from "../support/harness.mjs";
import { assertFocusTrail } from "../support/page-checks.mjs";

const shared = sharedAppBrowser();
const SHOTS = process.env.SIDEBAR_SCREENSHOTS ?? "/tmp";

/**
 * One saved host reached over SSH, AI settings (`window.__aiConfig`), a resource poll
 * that never answers unless a test holds and answers it, and an AI stream that only
 * records its start (the tests send its events).
 */
function fakeBackEnd() {
  const shell = window.__fakeShell;
  shell.sshHost({ icon: "rocky" });
  window.__aiConfig = { base_url: "http://127.0.0.1:9/v1", api_key: "sk-test", model: "small-model" };
  shell.handle("get_ai_config", () => window.__aiConfig);
  shell.handle("detect_os", () => "rocky");
  shell.handle("update_host_icon", () => null);
  shell.handle("get_host_resources", () => new Promise(() => undefined));
  shell.handle("ai_chat_stream", () => null);
  shell.handle("ai_cancel_stream", () => null);
}

const calls = (page, cmd) => page.evaluate((name) => window.__fakeShell.callsOf(name).map((c) => c.args), cmd);
const emit = (page, event, payload) => page.evaluate(([e, p]) => window.__fakeShell.emit(e, p), [event, payload]);
const commandLog = (page) => page.evaluate(() => window.__fakeShell.calls.map((c) => ({ cmd: c.cmd, args: c.args })));

async function waitForCalls(page, cmd, count) {
  await page.waitForFunction(([name, n]) => window.__fakeShell.callsOf(name).length >= n, [cmd, count]);
  return calls(page, cmd);
}

/** A connected tab with the sidebar open on `pane`. */
async function openSidebar(pane, { setup = "", storage = {}, beforeGoto } = {}) {
  const script = `(${fakeBackEnd})();
    for (const [k, v] of Object.entries(${JSON.stringify(storage)})) localStorage.setItem(k, v);
    ${setup}`;
  const opened = await openPage(shared.browser, shared.server.url, { setup: script, beforeGoto });
  const { page } = opened;
  await opened.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: shared.server.url });
  await page.dblclick('[data-host-id="h1"]');
  const tabId = await page.locator("[data-tab-id]").first().getAttribute("data-tab-id");
  await page.locator(`[data-pane-id="${tabId}"][data-connected="true"]`).waitFor();
  await page.getByRole("button", { name: "Toggle Right Sidebar" }).click();
  await page.locator(`[data-sidebar-button="${pane}"]`).click();
  await page.locator(`[data-sidebar-pane="${pane}"]`).waitFor();
  return { ...opened, tabId };
}

async function startChat(page, text) {
  await page.locator("[data-chat-input]").fill(text);
  const before = (await calls(page, "ai_chat_stream")).length;
  await page.locator("[data-chat-input]").press("Control+Enter");
  const started = await waitForCalls(page, "ai_chat_stream", before + 1);
  return started.at(-1);
}

const lastAnswer = (page) => page.locator('[data-chat-role="assistant"] [data-chat-text]').last().textContent();

test("chat streams an answer, sends the whole history and stops without later text", async () => {
  const { context, page, errors, tabId } = await openSidebar("ai");
  await page.locator('[data-ai-configured="on"]').waitFor();
  await page.locator('[data-ai-mode-button="chat"]').click();

  const first = await startChat(page, "  how do I list files?  ");
  assert.deepEqual(first.messages, [{ role: "user", content: "how do I list files?" }]);
  assert.equal(first.baseUrl, "http://127.0.0.1:9/v1");
  assert.equal(first.apiKey, "sk-test");
  assert.equal(first.model, "small-model");
  // The three events were subscribed, in order, before the start went out.
  const log = await commandLog(page);
  const start = log.findIndex((c) => c.cmd === "ai_chat_stream");
  const subscribed = log.slice(0, start).filter((c) => c.cmd === "plugin:event|listen").map((c) => c.args.event);
  const id = first.requestId;
  assert.deepEqual(subscribed.slice(-3), [`ai_stream_delta_${id}`, `ai_stream_done_${id}`, `ai_stream_error_${id}`]);
  assert.equal(await page.locator("[data-chat-send]").textContent(), "...");

  for (const piece of ["Use ", "", "`ls -la`", " <b>now</b>"]) await emit(page, `ai_stream_delta_${id}`, piece);
  await page.waitForFunction(() =>
    document.querySelector('[data-chat-role="assistant"] [data-chat-text]')?.textContent.endsWith("</b>"),
  );
  assert.equal(await lastAnswer(page), "Use `ls -la` <b>now</b>");
  assert.equal(await page.locator('[data-chat-role="assistant"] b').count(), 0);
  await emit(page, `ai_stream_done_${id}`, null);
  await page.locator("[data-chat-send]", { hasText: "Send" }).waitFor();
  assert.equal(await page.locator("[data-chat-stop]").count(), 0);

  // The next request carries everything on screen, the answer included.
  const second = await startChat(page, "and hidden ones?");
  assert.deepEqual(second.messages, [
    { role: "user", content: "how do I list files?" },
    { role: "assistant", content: "Use `ls -la` <b>now</b>" },
    { role: "user", content: "and hidden ones?" },
  ]);
  await emit(page, `ai_stream_delta_${second.requestId}`, "partial");
  await page.waitForFunction(() =>
    [...document.querySelectorAll('[data-chat-role="assistant"] [data-chat-text]')].at(-1)?.textContent === "partial",
  );
  await page.screenshot({ path: `${SHOTS}/mirelkovan-sidebar-chat.png` });

  // Stop: the subscriptions go first, then the cancel; later text reaches nobody.
  await page.evaluate(() => window.__fakeShell.clearCalls());
  await page.locator("[data-chat-stop]").click();
  const cancels = await waitForCalls(page, "ai_cancel_stream", 1);
  assert.deepEqual(cancels, [{ requestId: second.requestId }]);
  const afterStop = await commandLog(page);
  const unlistens = afterStop.filter((c) => c.cmd === "plugin:event|unlisten").map((c) => c.args.event);
  assert.deepEqual(unlistens.sort(), [
    `ai_stream_delta_${second.requestId}`,
    `ai_stream_done_${second.requestId}`,
    `ai_stream_error_${second.requestId}`,
  ].sort());
  assert.ok(afterStop.findIndex((c) => c.cmd === "plugin:event|unlisten") < afterStop.findIndex((c) => c.cmd === "ai_cancel_stream"));
  assert.equal(await emit(page, `ai_stream_delta_${second.requestId}`, " more"), 0);
  await page.waitForTimeout(100);
  assert.equal(await lastAnswer(page), "partial");

  // The partial answer goes with the next request; Clear empties the chat.
  const third = await startChat(page, "thanks");
  assert.equal(third.messages[3].content, "partial");
  await page.locator("[data-ai-clear]").click();
  await waitForCalls(page, "ai_cancel_stream", 2);
  assert.equal(await page.locator("[data-chat-role]").count(), 0);
  assert.ok(await page.getByText("Ask anything...").first().isVisible());
  assert.deepEqual(errors, []);
  void tabId;
  await context.close();
});

test("a refused start, an error event and missing settings show in the banner", async () => {
  const { context, page, errors } = await openSidebar("ai", {
    setup: `window.__fakeShell.handle("ai_chat_stream", () => { throw "api_key is empty"; });`,
  });
  await page.locator('[data-ai-mode-button="chat"]').click();
  await startChat(page, "hello");
  const banner = page.locator("[data-ai-banner]");
  await banner.waitFor();
  assert.equal(await banner.textContent(), "Request failed: api_key is empty");
  // The refused request's subscriptions were undone; its empty answer stays.
  await page.waitForFunction(() => !window.__fakeShell.listeners().some((l) => l.event.startsWith("ai_stream_")));
  assert.equal(await page.locator('[data-chat-role="assistant"]').count(), 1);

  await page.evaluate(() => window.__fakeShell.handle("ai_chat_stream", () => null));
  const started = await startChat(page, "again");
  await emit(page, `ai_stream_delta_${started.requestId}`, "half");
  await emit(page, `ai_stream_error_${started.requestId}`, "HTTP 429: slow down");
  await page.waitForFunction(() => document.querySelector("[data-ai-banner]")?.textContent.includes("429"));
  assert.equal(await banner.textContent(), "Request failed: HTTP 429: slow down");
  assert.equal(await lastAnswer(page), "half");

  // Without a key the badge is off and nothing is sent.
  await page.evaluate(() => {
    window.__aiConfig = { base_url: "http://127.0.0.1:9/v1", api_key: "", model: "m" };
    window.dispatchEvent(new Event("mirelkovan-ai-config-changed"));
  });
  await page.locator('[data-ai-configured="off"]').waitFor();
  const before = (await calls(page, "ai_chat_stream")).length;
  await page.locator("[data-chat-input]").fill("third");
  await page.locator("[data-chat-input]").press("Control+Enter");
  await page.waitForFunction(() => document.querySelector("[data-ai-banner]")?.textContent.startsWith("Configure"));
  assert.equal((await calls(page, "ai_chat_stream")).length, before);
  assert.equal(await page.locator("[data-chat-input]").inputValue(), "third");
  assert.deepEqual(errors, []);
  await context.close();
});

test("skills run on the selection and insert their answer only as the user sees it", async () => {
  const { context, page, errors, tabId } = await openSidebar("ai");
  await page.locator('[data-ai-configured="on"]').waitFor();
  const selectAll = async () => {
    await page.locator(`[data-pane-id="${tabId}"] .xterm-helper-textarea`).focus();
    await page.keyboard.press("Control+Shift+A");
  };

  // Nothing selected: the translation skill asks for input content and sends nothing.
  await page.locator('[data-skill-run="builtin:翻译"]').click();
  await page.locator("[data-ai-banner]", { hasText: "No input content" }).waitFor();
  assert.equal((await calls(page, "ai_chat_stream")).length, 0);

  await emit(page, `ssh_data_${tabId}`, "cp: cannot stat 'a$&b$$': No such file\r\n");
  await page.waitForTimeout(100);
  await selectAll();
  await page.locator('[data-skill-run="builtin:解释错误"]').click();
  const [explain] = await waitForCalls(page, "ai_chat_stream", 1);
  assert.equal(explain.messages.length, 1);
  // The selection (the whole buffer here) goes in literally, dollar signs and all.
  assert.match(explain.messages[0].content, /错误信息：\nConnecting to root@10\.0\.0\.5\.\.\.\ncp: cannot stat 'a\$&b\$\$': No such file\n/);
  await emit(page, `ai_stream_delta_${explain.requestId}`, "# Cause\n- the file **a$&b$$** is missing\n```\nls -la\n```\n<script>x</script>");
  await emit(page, `ai_stream_done_${explain.requestId}`, null);
  const result = page.locator("[data-skill-result-text]");
  await page.locator('[data-skill-result][data-streaming="false"]').waitFor();
  assert.equal(await result.locator('[data-md="heading"]').textContent(), "Cause");
  assert.equal(await result.locator("strong").textContent(), "a$&b$$");
  assert.equal(await result.locator('[data-md="code"]').textContent(), "ls -la");
  assert.equal(await result.locator("script").count(), 0);
  assert.equal(await page.locator("[data-skill-insert]").count(), 0, "a show skill has no Insert");
  await page.screenshot({ path: `${SHOTS}/mirelkovan-sidebar-skill.png` });
  await page.locator("[data-skill-back]").click();

  // An input skill asks first; the selection may be left out.
  await page.locator('[data-skill-run="builtin:生成命令"]').click();
  await page.locator("[data-skill-input]").fill("list big files");
  assert.ok(await page.locator("[data-skill-include-selection]").isChecked());
  await page.locator("[data-skill-include-selection]").uncheck();
  await page.locator("[data-skill-dialog-run]").click();
  const [, command] = await waitForCalls(page, "ai_chat_stream", 2);
  assert.match(command.messages[0].content, /用户需求：list big files\n\n选中的终端内容：\n\n/);
  await emit(page, `ai_stream_delta_${command.requestId}`, "  du -ah . | sort -h\x1b[2J\r\n");
  await emit(page, `ai_stream_done_${command.requestId}`, null);
  await page.evaluate(() => window.__fakeShell.clearCalls());
  await page.locator("[data-skill-insert]").click();
  await waitForCalls(page, "write_ssh", 1);
  assert.deepEqual(await calls(page, "write_ssh"), [{ id: tabId, data: "du -ah . | sort -h[2J" }]);

  // Several lines: asked first (refused here); with the bracketed-paste mode on (any
  // output may switch it on) asked again, and sent as a bracketed paste on a yes.
  await page.locator("[data-skill-back]").click();
  await page.locator('[data-skill-run="builtin:生成命令"]').click();
  await page.locator("[data-skill-dialog-run]").click();
  const [multi] = await waitForCalls(page, "ai_chat_stream", 1);
  await emit(page, `ai_stream_delta_${multi.requestId}`, "cd /tmp\nrm -rf cache");
  await emit(page, `ai_stream_done_${multi.requestId}`, null);
  await page.evaluate(() => {
    window.__fakeShell.clearCalls();
    window.__fakeShell.queueConfirm(false);
  });
  await page.locator("[data-skill-insert]").click();
  await waitForCalls(page, "plugin:dialog|confirm", 1);
  await page.waitForTimeout(100);
  assert.deepEqual(await calls(page, "write_ssh"), []);
  await emit(page, `ssh_data_${tabId}`, "\x1b[?2004h$ ");
  await page.waitForTimeout(100);
  await page.evaluate(() => window.__fakeShell.queueConfirm(true));
  await page.locator("[data-skill-insert]").click();
  await waitForCalls(page, "write_ssh", 1);
  assert.equal((await calls(page, "plugin:dialog|confirm")).length, 2);
  assert.deepEqual(await calls(page, "write_ssh"), [{ id: tabId, data: "\x1b[200~cd /tmp\rrm -rf cache\x1b[201~" }]);
  assert.deepEqual(errors, []);
  await context.close();
});

test("the skill input dialog holds the keyboard and closes on Escape without sending", async () => {
  const { context, page, errors } = await openSidebar("ai");
  await page.locator('[data-ai-configured="on"]').waitFor();
  await page.locator('[data-skill-run="builtin:生成命令"]').click();
  await assertFocusTrail(page, "[data-skill-dialog]");
  await page.locator("[data-skill-input]").focus();
  await page.keyboard.type("ls");
  assert.equal(await page.locator("[data-skill-input]").inputValue(), "ls");
  await page.keyboard.press("Escape");
  await page.locator("[data-skill-dialog]").waitFor({ state: "detached" });
  assert.deepEqual(await calls(page, "ai_chat_stream"), []);
  assert.deepEqual(await calls(page, "write_ssh"), [], "no key reached the terminal");
  assert.deepEqual(errors, []);
  await context.close();
});

test("snippets insert as typed and run with one Enter, on this pane only", async () => {
  const snippets = [
    { id: "1", name: "Disk use", code: "df -h\ndu -sh *", tags: ["disk"] },
    { id: "2", name: "Restart", code: "sudo systemctl restart nginx\r", tags: [] },
  ];
  const { context, page, errors, tabId } = await openSidebar("code", {
    storage: { mirelkovan_snippets: JSON.stringify(snippets) },
  });
  await page.locator("[data-snippet-search]").fill("NGINX");
  assert.deepEqual(
    await page.locator("[data-snippet-card]").evaluateAll((cards) => cards.map((c) => c.getAttribute("data-snippet-card"))),
    ["2"],
  );
  await page.locator("[data-snippet-search]").fill("");
  await page.evaluate(() => window.__fakeShell.clearCalls());
  await page.locator('[data-snippet-insert="1"]').click();
  await page.locator('[data-snippet-run="1"]').click();
  await page.locator('[data-snippet-run="2"]').click();
  await waitForCalls(page, "write_ssh", 3);
  assert.deepEqual(await calls(page, "write_ssh"), [
    { id: tabId, data: "df -h\ndu -sh *" },
    { id: tabId, data: "df -h\ndu -sh *\r" },
    { id: tabId, data: "sudo systemctl restart nginx\r" },
  ]);
  await page.screenshot({ path: `${SHOTS}/mirelkovan-sidebar-snippets.png` });

  // The pane choice falls back to status while the session is down.
  await emit(page, `ssh_close_${tabId}`, "exit_status:0");
  await page.locator('[data-sidebar-pane="status"]').waitFor();
  await page.locator('[data-sidebar-button="code"]').click();
  await page.waitForTimeout(100);
  assert.equal(await page.locator("[data-sidebar-pane]").getAttribute("data-sidebar-pane"), "status");
  assert.deepEqual(errors, []);
  await context.close();
});

const snapshot = (over) => ({
  load1: 0.5,
  load5: 0.4,
  load15: 0.3,
  memory_used_mb: 1536,
  memory_total_mb: 4096,
  disk_used_percent: 42,
  disk_used_bytes: 45097156608,
  disk_total_bytes: 107374182400,
  disk_used_gb: 42,
  disk_total_gb: 100,
  uptime_seconds: 183840,
  cpu_cores: 4,
  cpu_usage_percent: 12.5,
  network_rx_bytes: 1000000,
  network_tx_bytes: 500000,
  ...over,
});

/** Answers the resource poll's next call (parked by the fake shell) with a snapshot or an error. */
async function answerPoll(page, outcome) {
  await page.waitForFunction(() => window.__fakeShell.heldCount("get_host_resources") > 0, null, { timeout: 5000 });
  await page.evaluate((o) => window.__fakeShell.release("get_host_resources", o), outcome);
}

test("status and resources panes show the session and the polled host", async () => {
  const { context, page, errors, tabId } = await openSidebar("status", {
    setup: `window.__fakeShell.hold("get_host_resources");`,
    beforeGoto: (p) => p.clock.install(),
  });
  const status = page.locator("[data-status-pane]");
  assert.equal(await status.locator("[data-status-badge]").textContent(), "Connected!");
  assert.match(await status.locator('[data-status-card="host"]').textContent(), /web.*root@10\.0\.0\.5:22/);
  assert.equal(await status.locator("[data-status-session-id]").textContent(), tabId);
  assert.equal(await status.locator("[data-status-method]").textContent(), "password");
  assert.match(await status.locator("[data-status-connected-for]").textContent(), /^\d+s$/);
  assert.equal(await status.locator("[data-status-reason]").textContent(), "—");

  await page.locator('[data-sidebar-button="resources"]').click();
  const pane = page.locator("[data-resources-pane]");
  // Before the first answer: no snapshot, no history.
  assert.equal(await pane.locator("[data-resource-uptime]").textContent(), "—");
  assert.equal(await pane.locator('[data-resource-card="cpu"] [data-segment-bar]').getAttribute("data-segment-bar"), "0");
  assert.equal(await pane.locator('[data-resource-card="network"]').textContent(), "Network↓ 0 B/s↑ 0 B/sDownload0 B/sUpload0 B/s");

  // The page's clock stands still across the first two answers, so the rates are exact.
  const t0 = await page.evaluate(() => Date.now());
  await page.clock.setFixedTime(t0);
  await answerPoll(page, { value: snapshot({}) });
  await page.waitForFunction(() => document.querySelector("[data-resource-cpu]")?.textContent === "12.5 %");
  assert.equal(await pane.locator("[data-resource-os]").textContent(), "Rocky");
  assert.equal(await pane.locator("[data-resource-uptime]").textContent(), "2d 3h 4m");
  assert.match(await pane.locator('[data-resource-card="cpu"]').textContent(), /CPU Load 4 C/);
  assert.equal(await pane.locator("[data-resource-memory]").textContent(), "38 %");
  assert.equal(await pane.locator("[data-resource-memory-bytes]").textContent(), "1.5 GB4 GB");
  assert.equal(await pane.locator("[data-resource-disk]").textContent(), "42 %");
  assert.equal(await pane.locator("[data-resource-disk-bytes]").textContent(), "42 GB100 GB");
  assert.equal(await pane.locator('[data-resource-card="disk"] [data-segment-bar]').getAttribute("data-segment-bar"), "8");
  assert.equal(await pane.locator("[data-resource-rates]").textContent(), "↓ 0 B/s↑ 0 B/s");
  // One point so far: the chart is drawn (a single point has no curve yet).
  await pane.locator('[data-chart="cpu"] svg.recharts-surface').waitFor({ state: "attached" });

  // The second sample, 2 s later: rates from the difference, CPU clamped to 100.
  await page.clock.setFixedTime(t0 + 2000);
  await answerPoll(page, {
    value: snapshot({ cpu_usage_percent: 140, network_rx_bytes: 1000000 + 2 * 1572864, network_tx_bytes: 500000 + 4096 }),
  });
  await page.waitForFunction(() => document.querySelector("[data-resource-cpu]")?.textContent === "100.0 %");
  assert.equal(await pane.locator("[data-resource-rates]").textContent(), "↓ 1.5 MB/s↑ 2 KB/s");
  await page.clock.setSystemTime(t0 + 2000); // time flows again
  await pane.locator('[data-chart="network"] .recharts-line-curve').first().waitFor();
  await pane.locator('[data-chart="cpu"] .recharts-area-curve').waitFor();
  assert.equal(await pane.locator('[data-chart="network"] .recharts-line-curve').count(), 2);
  const cpuChart = await pane.locator('[data-chart="cpu"]').boundingBox();
  await page.mouse.move(cpuChart.x + cpuChart.width - 4, cpuChart.y + cpuChart.height / 2);
  await pane.locator('[data-chart="cpu"] [data-chart-tooltip]').waitFor();
  assert.match(await pane.locator('[data-chart="cpu"] [data-chart-tooltip]').textContent(), /^\d\d:\d\d:\d\dCPU Load : 140\.0 %$/);
  await page.mouse.move(0, 0);
  await page.screenshot({ path: `${SHOTS}/mirelkovan-sidebar-resources.png` });

  // A failed poll: its text, and the figures of no snapshot; rates and charts stay.
  await answerPoll(page, { error: "expected 7 sections, got 3" });
  await page.locator("[data-pane-error]").waitFor();
  assert.equal(await pane.locator("[data-pane-error]").textContent(), "expected 7 sections, got 3");
  assert.equal(await pane.locator("[data-resource-uptime]").textContent(), "—");
  assert.equal(await pane.locator("[data-resource-cpu]").textContent(), "0.0 %");
  assert.match(await pane.locator('[data-resource-card="cpu"]').textContent(), /CPU Load 1 C/);
  assert.equal(await pane.locator("[data-resource-memory]").textContent(), "0 %");
  assert.equal(await pane.locator("[data-resource-memory-bytes]").textContent(), "0 B0 B");
  assert.equal(await pane.locator("[data-resource-rates]").textContent(), "↓ 1.5 MB/s↑ 2 KB/s");
  assert.equal(await pane.locator('[data-chart="cpu"]').count(), 1);
  await page.screenshot({ path: `${SHOTS}/mirelkovan-sidebar-resources-failed.png` });
  await answerPoll(page, { value: snapshot({ cpu_usage_percent: 30 }) });
  await page.locator("[data-pane-error]").waitFor({ state: "detached" });

  // The session ends: the status pane shows the reason and counts since the end.
  await emit(page, `ssh_close_${tabId}`, "exit_status:0");
  await page.locator('[data-sidebar-pane="status"]').waitFor();
  assert.equal(await status.locator("[data-status-badge]").textContent(), "Not connected");
  assert.equal(await status.locator("[data-status-reason]").textContent(), "exit_status:0");
  assert.equal(await status.locator("[data-status-connected-for]").textContent(), "—");
  await page.waitForFunction(() => document.querySelector("[data-status-last-disconnected]")?.textContent === "1s ago", null, {
    timeout: 3000,
  });
  await page.screenshot({ path: `${SHOTS}/mirelkovan-sidebar-status.png` });
  assert.deepEqual(errors, []);
  await context.close();
});

test("closing a tab stops its sidebar's running request", async () => {
  const { context, page, errors, tabId } = await openSidebar("ai");
  await page.locator('[data-ai-mode-button="chat"]').click();
  const started = await startChat(page, "a long answer please");
  await page.locator(`[data-tab-id="${tabId}"]`).hover();
  await page.locator(`[data-tab-id="${tabId}"] [aria-label="Close tab"]`).click();
  const cancels = await waitForCalls(page, "ai_cancel_stream", 1);
  assert.deepEqual(cancels, [{ requestId: started.requestId }]);
  await page.waitForFunction(() => !window.__fakeShell.listeners().some((l) => l.event.startsWith("ai_stream_")));
  assert.deepEqual(errors, []);
  await context.close();
});

test("the managers save snippets and skills, hide skills and import and export the skills file", async () => {
  const opened = await openPage(shared.browser, shared.server.url, { setup: `(${fakeBackEnd})();` });
  const { context, page, errors } = opened;
  const stored = (key) => page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? "null"), key);

  await page.locator('[data-sidebar-item="snippets"]').click();
  await page.locator("[data-snippets-new]").click();
  await page.locator("[data-snippet-name]").fill("Ports");
  await page.locator("[data-snippet-code]").fill("ss -tlnp");
  await page.locator("[data-snippet-save]").click();
  const [saved] = await stored("mirelkovan_snippets");
  assert.deepEqual({ ...saved, id: "x" }, { id: "x", name: "Ports", code: "ss -tlnp", tags: [] });
  assert.match(saved.id, /^\d+$/);

  await page.locator('[data-sidebar-item="skills"]').click();
  const rows = () => page.locator("[data-skill-row]").evaluateAll((r) => r.map((e) => e.getAttribute("data-skill-row")));
  assert.deepEqual(await rows(), ["builtin:万能助手", "builtin:解释错误", "builtin:生成命令", "builtin:翻译"]);
  // Editing a built-in saves a new skill; the tags field keeps only real tags.
  await page.locator('[data-skill-row="builtin:翻译"]').click();
  await page.locator("[data-skill-name]").fill("Translate");
  await page.locator("[data-skill-tags]").fill(" lang , text,, i18n");
  assert.equal(await page.locator("[data-skill-tags]").inputValue(), "lang, text, i18n");
  await page.locator("[data-skill-save]").click();
  const [mine] = await stored("mirelkovan_skills");
  assert.match(mine.id, /^skill-\d+$/);
  assert.deepEqual(mine.tags, ["lang", "text", "i18n"]);
  assert.equal((await rows()).length, 5);

  await page.locator('[data-skill-row="builtin:翻译"]').hover();
  await page.locator('[data-skill-hide="builtin:翻译"]').click();
  assert.deepEqual(await stored("mirelkovan_hidden_skill_ids"), ["builtin:翻译"]);
  await page.locator("[data-hidden-skills-toggle]").click();
  await page.locator('[data-skill-unhide="builtin:翻译"]').waitFor();

  // Export writes the user skills; import adds what is new and says so.
  await page.evaluate(() => window.__fakeShell.queueSave("/tmp/skills.json"));
  await page.evaluate(() => window.__fakeShell.handle("export_skills", () => null));
  await page.locator("[data-skills-export]").click();
  const [exported] = await waitForCalls(page, "export_skills", 1);
  assert.equal(exported.path, "/tmp/skills.json");
  assert.deepEqual(JSON.parse(exported.content), [mine]);
  await page.waitForFunction(() => window.__fakeShell.messages.length === 1);

  const file = JSON.stringify([mine, { id: "imp-1", name: "Imported", prompt: "{{selection}}", resultAction: "copy" }]);
  await page.evaluate((text) => {
    window.__fakeShell.queueOpen("/tmp/in.json");
    window.__fakeShell.queueOpen("/tmp/bad.json");
    window.__fakeShell.handle("import_skills", (args) => (args.path === "/tmp/in.json" ? text : "{"));
  }, file);
  await page.locator("[data-skills-import]").click();
  await page.waitForFunction(() => window.__fakeShell.messages.length === 2);
  await page.locator("[data-skills-import]").click();
  await page.waitForFunction(() => window.__fakeShell.messages.length === 3);
  const messages = await page.evaluate(() => window.__fakeShell.messages);
  assert.deepEqual(messages.slice(0, 2), ["Data exported successfully!", "Data imported successfully!"]);
  assert.match(messages[2], /^Import failed: SyntaxError: /);
  assert.deepEqual((await stored("mirelkovan_skills")).map((s) => [s.id, s.resultAction]), [
    [mine.id, "show"],
    ["imp-1", "show"],
  ]);
  await page.screenshot({ path: `${SHOTS}/mirelkovan-skills-manager.png` });
  assert.deepEqual(errors, []);
  await context.close();
});
