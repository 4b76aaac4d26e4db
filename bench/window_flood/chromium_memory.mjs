// Whether the page itself keeps what closed tabs held: the same page in Chromium against the
// fake back end of the page tests opens five tabs, fills each with 10,000 lines, closes them,
// and compares the JavaScript heap (after a full collection) and the DOM's node count with the
// level before, over a few open/close cycles.
//
// Usage (from the repository, page built): node bench/window_flood/chromium_memory.mjs [CYCLES]
import { createRequire } from "node:module";
import { FAKE_SHELL_PATH, SHIM_PATH, CHROMIUM_PATH, serveDist } from "../../ui/tests/support/harness.mjs";

const { chromium } = createRequire(new URL("../../ui/package.json", import.meta.url))("playwright-core");
const cycles = Number(process.argv[2] ?? 3);
const server = await serveDist();
const browser = await chromium.launch({ executablePath: CHROMIUM_PATH, headless: true, args: ["--no-sandbox", "--disable-gpu"] });
try {
  const context = await browser.newContext({ viewport: { width: 1200, height: 800 } });
  const page = await context.newPage();
  await page.addInitScript({ path: SHIM_PATH });
  await page.addInitScript({ path: FAKE_SHELL_PATH });
  await page.addInitScript(() => window.__fakeShell.sshHost());
  await page.goto(server.url);
  await page.waitForSelector('[data-host-id="h1"]');
  const cdp = await context.newCDPSession(page);
  const level = async () => {
    await page.waitForTimeout(1500); // past the panes' 800 ms grace
    await cdp.send("HeapProfiler.collectGarbage");
    const { usedSize } = await cdp.send("Runtime.getHeapUsage");
    const { nodes } = await cdp.send("Memory.getDOMCounters");
    return { heapMiB: usedSize / 1048576, nodes };
  };
  const fmt = (l) => `heap ${l.heapMiB.toFixed(1)} MiB, ${l.nodes} DOM nodes`;
  const before = await level();
  console.log(`chromium memory: before ${fmt(before)}`);
  for (let c = 1; c <= cycles; c++) {
    for (let i = 0; i < 5; i++) {
      const count = await page.locator("[data-tab-id]").count();
      for (let tries = 0; !(await page.locator('[data-sidebar-item="hosts"]').count()) && tries < 10; tries++) {
        await page.click('[aria-label="Toggle Left Sidebar"]');
        await page.waitForTimeout(200);
      }
      await page.click('[data-sidebar-item="hosts"]');
      await page.locator('[data-host-id="h1"]').dispatchEvent("dblclick");
      await page.waitForFunction((n) => document.querySelectorAll("[data-tab-id]").length > n, count);
      const id = await page.locator("[data-tab-id]").last().getAttribute("data-tab-id");
      await page.waitForFunction((t) => document.querySelector(`[data-pane-id="${t}"][data-connected="true"]`), id);
      await page.evaluate((t) => {
        let text = "";
        for (let n = 1; n <= 10000; n++) text += n + "\r\n";
        window.__fakeShell.emitOutput(`ssh_data_${t}`, text);
      }, id);
      await page.waitForFunction((t) => window.__fakeShell.owedOutput(`ssh_data_${t}`) === 0, id);
    }
    const open = await level();
    while ((await page.locator("[data-tab-id]").count()) > 0) {
      await page.locator('[data-tab-id] [aria-label="Close tab"]').first().click({ force: true });
    }
    const closed = await level();
    console.log(`  cycle ${c}: five tabs ${fmt(open)}; closed ${fmt(closed)} ` +
      `(${(closed.heapMiB - before.heapMiB >= 0 ? "+" : "")}${(closed.heapMiB - before.heapMiB).toFixed(1)} MiB, ` +
      `${closed.nodes - before.nodes >= 0 ? "+" : ""}${closed.nodes - before.nodes} nodes against before)`);
  }
} finally {
  await browser.close();
  await server.close();
}
