// Large lists in the page: the built page in Chromium against the fake back end, which hands the
// page its answer the way the window does (one JSON text parsed in the page), so the times are
// the page's own. Prints, for each folder size: host click -> first row, answer arrival -> first
// row, a filter keystroke's repaint, a sort's repaint and the JS heap; for each host count: hosts
// answer -> first card and a search keystroke's repaint. Each figure stands beside its goal.
// Usage: node bench/page_lists.mjs [ENTRIES,...] [HOSTS,...]   (default 2000,20000,100000 500,2000,10000)
// Needs the built page (cd ui && npm ci && npm run build) and Debian's Chromium.
import { readFileSync } from "node:fs";
import { launchChromium, openPage, serveDist } from "../ui/tests/support/harness.mjs";
import { installHostStore } from "../ui/tests/support/fake-store.mjs";

const sizes = (arg, fallback) => (arg ?? fallback).split(",").map(Number).filter((n) => n > 0);
const entryCounts = sizes(process.argv[2], "2000,20000,100000");
const hostCounts = sizes(process.argv[3], "500,2000,10000");
const load = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
const ms = (v) => `${v.toFixed(0)} ms`;
// The worst of several repaints, with the median and each one.
const spread = (times) => {
  const sorted = times.slice().sort((a, b) => a - b);
  return `worst ${ms(sorted.at(-1))}, median ${ms(sorted[sorted.length >> 1])} (${times.map((t) => t.toFixed(0)).join(", ")} ms)`;
};

function print(what, value, goal, met) {
  console.log(`page lists: ${what}: ${value} (goal ${goal}${met === undefined ? "" : met ? ", met" : ", NOT met"}) [load ${load()}]`);
}

// Runs in the page before its scripts: answers of a command can be held and then delivered as
// one JSON text, parsed by the bridge as the window's own delivery does.
function installTextAnswers() {
  const waiting = new Map(); // command -> call ids not answered yet
  window.__heldCalls = waiting;
  window.__holdCommand = (cmd) =>
    window.__fakeShell.handle(cmd, (args, call) => {
      if (!waiting.has(cmd)) waiting.set(cmd, []);
      waiting.get(cmd).push(call.id);
      return new Promise(() => {});
    });
  window.__answerAsText = (cmd, valueText) => {
    const id = waiting.get(cmd).shift();
    const batch = `[{"t":"reply","id":${id},"ok":true,"value":${valueText}}]`;
    window.__MIRELKOVAN_INTERNALS__.__receive(JSON.parse(batch));
  };
  // Resolves after the next frame has been drawn.
  window.__painted = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  window.__until = async (test) => {
    while (!test()) await new Promise((resolve) => requestAnimationFrame(resolve));
    await window.__painted();
  };
  // Resolves with the time of the first frame that draws an element matching `selector`: the
  // element is noticed as it is added, and the time is taken when that frame is laid out.
  window.__firstDrawn = (selector) =>
    new Promise((resolve) => {
      const drawn = () =>
        requestAnimationFrame(() => {
          void document.body.offsetHeight;
          resolve(performance.now());
        });
      if (document.querySelector(selector)) return drawn();
      const observer = new MutationObserver(() => {
        if (!document.querySelector(selector)) return;
        observer.disconnect();
        drawn();
      });
      observer.observe(document.body, { childList: true, subtree: true, attributes: true });
    });
  window.__typeInto = (input, value) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  };
}

// A folder of `n` entries: one in fifty a folder, names sorting apart from their listing order.
function folderText(n) {
  const entries = [];
  const owners = ["root:root", "www-data:www-data", "me:staff"];
  for (let i = 0; i < n; i++) {
    const k = (i * 7919) % n;
    const dir = k % 50 === 0;
    entries.push({
      name: dir ? `dir-${String(k).padStart(6, "0")}` : `file-${String(k).padStart(6, "0")}.${["log", "txt", "jpg", "gz"][k % 4]}`,
      size: (k * 104729) % 50_000_000,
      mtime: 1_700_000_000 + ((k * 31) % 30_000_000),
      is_dir: dir,
      permissions: dir ? "rwxr-xr-x" : "rw-r--r--",
      owner: owners[k % 3],
    });
  }
  return JSON.stringify(entries);
}

async function heapMiB(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("HeapProfiler.collectGarbage");
  const { usedSize } = await cdp.send("Runtime.getHeapUsage");
  await cdp.detach();
  return usedSize / 1048576;
}

async function sftpFigures(browser, url, n) {
  const store = { hosts: [{ id: "h1", label: "files", address: "files.example", port: 22, username: "me", method: "password", password: "pw", group: "Default" }] };
  const { context, page } = await openPage(browser, url, {
    viewport: { width: 1280, height: 800 },
    setup: `(${installTextAnswers})();(${installHostStore})(${JSON.stringify(store)});
      window.__fakeShell.handle("register_session_config", () => null);
      window.__fakeShell.handle("sftp_canonicalize", () => "/home/me");
      window.__holdCommand("sftp_list_dir");`,
  });
  await page.waitForFunction(() => !document.getElementById("app-splash"));
  await page.locator('[data-sidebar-item="sftp"]').click();
  await page.locator('[data-sftp-host="h1"]').waitFor();
  await page.evaluate((text) => (window.__listing = text), folderText(n));
  const last = `file-${String(n - 1).padStart(6, "0")}`; // sorts last among the files
  const t = await page.evaluate(async () => {
    const t0 = performance.now();
    document.querySelector('[data-sftp-host="h1"]').click();
    await window.__until(() => (window.__heldCalls.get("sftp_list_dir") ?? []).length > 0);
    const arrived = performance.now();
    const drawn = window.__firstDrawn("[data-sftp-row]");
    window.__answerAsText("sftp_list_dir", window.__listing);
    const first = await drawn;
    await window.__until(() => document.querySelector('[data-sftp-table][data-sorted="true"]'));
    const whole = performance.now();
    // What reading the answer alone costs, the same way (the least of three).
    let parse = Infinity;
    for (let i = 0; i < 3; i++) {
      const p0 = performance.now();
      JSON.parse(`[{"t":"reply","id":0,"ok":true,"value":${window.__listing}}]`);
      parse = Math.min(parse, performance.now() - p0);
    }
    window.__listing = null;
    return { click: first - t0, arrival: first - arrived, whole: whole - arrived, parse };
  });
  print(`${n} entries: host click -> first row`, ms(t.click), "<= 800 ms: the 500 ms first-listing delay + 300 ms", t.click <= 800);
  print(`${n} entries: answer arrival -> first row`, ms(t.arrival), "<= 300 ms", t.arrival <= 300);
  print(`${n} entries: answer arrival -> whole listing sorted and drawn`, ms(t.whole), "none; the first rows come first");
  print(`${n} entries: of that, parsing the answer's JSON alone`, ms(t.parse), "none; the bridge's JSON.parse of the reply");

  const repaint = (action, arg) =>
    page.evaluate(
      async ({ action, arg }) => {
        const t0 = performance.now();
        if (action === "filter") window.__typeInto(document.querySelector("[data-sftp-filter]"), arg);
        else document.querySelector(`[data-sort-column="${arg}"]`).click();
        await window.__painted();
        return performance.now() - t0;
      },
      { action, arg },
    );
  // The filter typed key by key toward an entry near the end, then cleared; sorts by size, size
  // reversed, modified and back to name.
  const keys = [...last.slice(-6)].map((_, i) => last.slice(-6, last.length - 5 + i)).concat([""]);
  const filter = [];
  for (const text of keys) filter.push(await repaint("filter", text));
  print(`${n} entries: filter keystroke repaint`, spread(filter), "< 100 ms", Math.max(...filter) < 100);
  await repaint("filter", last.slice(-7));
  const found = await page.locator(`[data-sftp-row^="${last}"]`).count();
  if (found !== 1) console.log(`page lists: ${n} entries: the filter did not find ${last}`);
  await repaint("filter", "");
  const sort = [];
  for (const column of ["size", "size", "modified", "name"]) sort.push(await repaint("sort", column));
  print(`${n} entries: sort repaint`, spread(sort), "< 100 ms", Math.max(...sort) < 100);
  const heap = await heapMiB(page);
  const rows = await page.locator("[data-sftp-row]").count();
  print(`${n} entries: JS heap`, `${heap.toFixed(1)} MiB, ${rows} rows in the page`, n >= 100000 ? "< 100 MiB" : "< 100 MiB at 100,000", heap < 100);
  await context.close();
}

function hostsText(m) {
  const hosts = [];
  for (let i = 0; i < m; i++) {
    hosts.push({
      id: `host-${i}`,
      label: `web-${i}`,
      address: `10.${(i >> 16) & 255}.${(i >> 8) & 255}.${i & 255}`,
      port: 22,
      username: "root",
      method: "password",
      password: null,
      keyPath: null,
      group: `group-${i % 20}`,
      icon: ["ubuntu", "debian", null][i % 3],
    });
  }
  return JSON.stringify(hosts);
}

async function hostFigures(browser, url, m) {
  const { context, page } = await openPage(browser, url, {
    viewport: { width: 1280, height: 800 },
    setup: `(${installTextAnswers})();(${installHostStore})({});window.__holdCommand("get_hosts");`,
  });
  await page.waitForFunction(() => (window.__heldCalls.get("get_hosts") ?? []).length > 0);
  await page.evaluate((text) => (window.__hosts = text), hostsText(m));
  const shown = await page.evaluate(async () => {
    const t0 = performance.now();
    const drawn = window.__firstDrawn("[data-host-id]");
    window.__answerAsText("get_hosts", window.__hosts);
    const first = await drawn;
    window.__hosts = null;
    return first - t0;
  });
  print(`${m} hosts: hosts answer -> first card`, ms(shown), "< 500 ms", shown < 500);
  await page.waitForFunction(() => !document.getElementById("app-splash"));
  const search = [];
  for (const text of ["w", "we", "web", "web-", "web-1", "web-19", "web-1", ""]) {
    search.push(
      await page.evaluate(async (value) => {
        const input = document.querySelector('input[type="text"]');
        const t0 = performance.now();
        window.__typeInto(input, value);
        await window.__painted();
        return performance.now() - t0;
      }, text),
    );
  }
  print(`${m} hosts: search keystroke repaint`, spread(search), "< 50 ms", Math.max(...search) < 50);
  const cards = await page.locator("[data-host-id]").count();
  console.log(`page lists: ${m} hosts: ${cards} cards in the page`);
  await context.close();
}

let server;
let browser;
try {
  server = await serveDist();
  browser = await launchChromium();
} catch (error) {
  console.log(`page lists: skipped (${String(error.message ?? error).split("\n")[0]})`);
  await server?.close();
  process.exit(0);
}
try {
  for (const n of entryCounts) await sftpFigures(browser, server.url, n);
  for (const m of hostCounts) await hostFigures(browser, server.url, m);
} finally {
  await browser.close();
  await server.close();
}
