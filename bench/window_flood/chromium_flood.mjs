// The same page and the same flood in Debian's Chromium, against the fake back end of the page
// tests (ui/tests/support/fake-webkit.js with the real bridge script), so that what the web view
// itself costs can be told from what the page costs. The fake back end sends the flood as the
// window's outbox does: 64 KiB events of 200-column lines, while the listener owes less than the
// window the page asked for (1 MiB until it asks). Per renderer: the flood's time and the CPU of
// Chromium's threads (per-thread /proc stat), grouped by name, and xterm's parse and render time.
//
// Usage (from the repository, page built): node bench/window_flood/chromium_flood.mjs [MB] [RENDERERS]
//   RENDERERS: comma-separated, of "dom" (no GPU, no WebGL) and "webgl" (WebGL on SwiftShader,
//   Chromium's software GL).
import { readFileSync, readdirSync } from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import { CHROMIUM_PATH, FAKE_SHELL_PATH, SHIM_PATH, serveDist } from "../../ui/tests/support/harness.mjs";

// playwright-core is the page tests' own, in ui/node_modules.
const { chromium } = createRequire(new URL("../../ui/package.json", import.meta.url))("playwright-core");

const MB = 1_000_000;
const megabytes = Number(process.argv[2] ?? 100);
const modes = (process.argv[3] ?? "dom,webgl").split(",");
// "lines": 200-column lines; "yes": the output of yes (two characters a line).
const shape = process.argv[4] ?? "lines";
const TICK = 100; // USER_HZ on Linux

function descendants(pid) {
  const all = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      all.push([Number(entry), ppid]);
    } catch {
      // gone
    }
  }
  const out = [];
  const walk = (p) => {
    for (const [child, parent] of all) {
      if (parent === p) {
        out.push(child);
        walk(child);
      }
    }
  };
  walk(pid);
  return out;
}

/** {"process kind/thread group": CPU seconds} over the browser's whole process tree. */
function threadTimes(root) {
  const out = new Map();
  for (const pid of descendants(root)) {
    let kind;
    let tasks;
    try {
      const cmdline = readFileSync(`/proc/${pid}/cmdline`, "utf8");
      if (!cmdline.includes("chrom")) continue;
      kind = /--type=([a-z-]+)/.exec(cmdline)?.[1] ?? "browser";
      if (kind === "utility") kind = /--utility-sub-type=([\w.]+)/.exec(cmdline)?.[1] ?? kind;
      tasks = readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    for (const tid of tasks) {
      try {
        const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, "utf8");
        const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")).replace(/[-:]?\d+$/, "");
        const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
        const key = `${kind}: ${Number(tid) === pid ? "main thread (" + name + ")" : name}`;
        out.set(key, (out.get(key) ?? 0) + (Number(fields[11]) + Number(fields[12])) / TICK);
      } catch {
        // gone
      }
    }
  }
  return out;
}

async function run(mode, server) {
  const args = ["--headless", "--no-sandbox", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync"];
  if (mode === "webgl") args.push("--use-angle=swiftshader", "--enable-unsafe-swiftshader");
  else args.push("--disable-gpu", "--disable-3d-apis");
  const browser = await chromium.launch({ executablePath: CHROMIUM_PATH, headless: true, args });
  try {
    const context = await browser.newContext({ viewport: { width: 1200, height: 800 } });
    const page = await context.newPage();
    await page.addInitScript({ path: SHIM_PATH });
    await page.addInitScript({ path: FAKE_SHELL_PATH });
    await page.addInitScript(() => {
      window.__fakeShell.sshHost();
    });
    // What the window host would tell the page: draw with WebGL, or on the processor.
    await page.addInitScript(`window.__MIRELKOVAN_RENDERING__ = "${mode === "webgl" ? "gpu" : "cpu"}";`);
    await page.goto(server.url);
    await page.dblclick('[data-host-id="h1"]');
    const tabId = await page.locator("[data-tab-id]").first().getAttribute("data-tab-id");
    await page.waitForFunction((id) => document.querySelector(`[data-pane-id="${id}"][data-connected="true"]`), tabId);
    await page.waitForTimeout(500);
    const renderer = await page.evaluate((id) => {
      const canvases = document.querySelectorAll(`[data-pane-id="${id}"] canvas`).length;
      return document.querySelector(`[data-pane-id="${id}"] .xterm-rows`) ? `dom (${canvases} canvases)` : `webgl (${canvases} canvases)`;
    }, tabId);
    const flood = (bytes) =>
      page.evaluate(
        async ([event, total, shape]) => {
          // The pane's terminal, through React's link from its element.
          const el = document.querySelector("[data-pane-id]");
          const key = Object.keys(el).find((k) => k.startsWith("__reactFiber$"));
          let term = null;
          for (let f = el[key]; f && !term; f = f.return) {
            for (let h = f.memoizedState; h && typeof h === "object" && "next" in h; h = h.next) {
              if (h.memoizedState?.current?.term?.buffer?.active) term = h.memoizedState.current.term;
            }
          }
          const core = term._core;
          const stats = { parseMs: 0, renderMs: 0, frames: 0 };
          const parse = core._inputHandler.parse;
          core._inputHandler.parse = function (d, p) {
            const t0 = performance.now();
            try {
              return parse.call(this, d, p);
            } finally {
              stats.parseMs += performance.now() - t0;
            }
          };
          const render = core._renderService._renderRows;
          core._renderService._renderRows = function (s, e) {
            const t0 = performance.now();
            try {
              return render.call(this, s, e);
            } finally {
              stats.renderMs += performance.now() - t0;
              stats.frames++;
            }
          };
          const line = shape === "yes" ? "y\r\n" : "%".repeat(200) + "\r\n";
          const piece = line.repeat(Math.floor(65536 / line.length));
          const shell = window.__fakeShell;
          const started = performance.now();
          let sent = 0;
          while (sent < total) {
            const window_ = shell.outputWindow(event) ?? 1 << 20;
            if (shell.owedOutput(event) < window_) {
              shell.emitOutput(event, piece);
              sent += piece.length;
            } else {
              await new Promise((r) => setTimeout(r, 1));
            }
          }
          shell.emitOutput(event, "\r\nFLOOD-END\r\n");
          while (shell.owedOutput(event) > 0) await new Promise((r) => setTimeout(r, 1));
          const seconds = (performance.now() - started) / 1000;
          core._inputHandler.parse = parse;
          core._renderService._renderRows = render;
          return { seconds, sent, window: shell.outputWindow(event), ...stats };
        },
        [`ssh_data_${tabId}`, bytes, shape],
      );
    await flood(8 * MB);
    const pid = process.pid; // the browser runs below this script
    const before = threadTimes(pid);
    const t0 = performance.now();
    const r = await flood(megabytes * MB);
    const wall = (performance.now() - t0) / 1000;
    const after = threadTimes(pid);
    const load = os.loadavg()[0];
    console.log(`chromium flood, renderer ${renderer}: ${megabytes} MB in ${r.seconds.toFixed(2)} s = ` +
      `${(r.sent / MB / r.seconds).toFixed(1)} MB/s (window asked ${r.window} bytes), load ${load.toFixed(2)}`);
    const rows = [...after].map(([k, v]) => [k, (100 * (v - (before.get(k) ?? 0))) / wall]).filter(([, p]) => p >= 1);
    rows.sort((a, b) => b[1] - a[1]);
    const total = rows.reduce((s, [, p]) => s + p, 0);
    console.log(`  threads (% of one CPU, ${total.toFixed(0)} % in all): ` +
      rows.map(([k, p]) => `${k} ${p.toFixed(0)} %`).join(", "));
    console.log(`  page (xterm, main thread): parse ${(r.parseMs / 10 / r.seconds).toFixed(0)} %, render ` +
      `${(r.renderMs / 10 / r.seconds).toFixed(0)} % (${r.frames} frames, ${(r.renderMs / Math.max(1, r.frames)).toFixed(1)} ms each); ` +
      `pure parse rate ${(r.sent / MB / (r.parseMs / 1000)).toFixed(1)} MB/s`);
    await context.close();
  } finally {
    await browser.close();
  }
}

const server = await serveDist();
try {
  for (const mode of modes) await run(mode, server);
} finally {
  await server.close();
}
