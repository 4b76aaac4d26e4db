// Page-test harness: serves the built page from 127.0.0.1, launches Debian's Chromium
// through playwright-core and opens pages with the real bridge script and the fake
// native shell installed before any page script runs.
import { before, after } from "node:test";
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { existsSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import ts from "typescript";

const here = path.dirname(fileURLToPath(import.meta.url));
export const UI_DIR = path.resolve(here, "../..");
export const DIST_DIR = path.join(UI_DIR, "dist");
export const SHIM_PATH = path.resolve(UI_DIR, "../src/platform/web/bridge-shim.js");
export const FAKE_SHELL_PATH = path.join(here, "fake-webkit.js");
export const CHROMIUM_PATH = process.env.CHROMIUM_PATH ?? "/usr/bin/chromium";

const MIME = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png",
  ".ttf": "font/ttf",
  ".svg": "image/svg+xml",
};

/**
 * Serves `root` at "/" (so the page's absolute "/assets/..." URLs work) on a free
 * loopback port. `extra` maps request paths to {type, body} for test-only files.
 */
export async function serveDist({ root = DIST_DIR, extra = {} } = {}) {
  if (!existsSync(path.join(root, "index.html"))) {
    throw new Error(`${root}/index.html is missing: run "npm run build" first`);
  }
  const server = createServer(async (req, res) => {
    const pathname = decodeURIComponent(new URL(req.url, "http://127.0.0.1").pathname);
    if (extra[pathname]) {
      res.writeHead(200, { "content-type": extra[pathname].type, "cache-control": "no-store" });
      res.end(extra[pathname].body);
      return;
    }
    const relative = pathname === "/" ? "index.html" : pathname.slice(1);
    const file = path.resolve(root, relative);
    if (!file.startsWith(root + path.sep)) {
      res.writeHead(404).end();
      return;
    }
    try {
      const body = await readFile(file);
      res.writeHead(200, { "content-type": MIME[path.extname(file)] ?? "application/octet-stream" });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

/** Chromium with a fresh temporary profile (playwright makes a new user-data-dir per launch). */
export function launchChromium() {
  return chromium.launch({
    executablePath: CHROMIUM_PATH,
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

/**
 * Opens `url` in a new context with the bridge script and the fake shell installed.
 * `setup` (a function or script text) runs right after them, before page scripts:
 * the place to register __fakeShell handlers that the page needs at start.
 * `beforeGoto(page)` runs before navigation (for page.clock.install and the like).
 * With `context`, the page opens there instead: another window over the same local
 * storage, with a fake shell of its own.
 */
export async function openPage(browser, url, { setup, beforeGoto, viewport = { width: 1200, height: 800 }, context: shared } = {}) {
  const context = shared ?? (await browser.newContext({ viewport }));
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error));
  await page.addInitScript({ path: SHIM_PATH });
  await page.addInitScript({ path: FAKE_SHELL_PATH });
  if (setup) await page.addInitScript(setup);
  if (beforeGoto) await beforeGoto(page);
  await page.goto(url);
  return { context, page, errors };
}

/**
 * Compiles a dependency-free TypeScript module of the page to JavaScript, for
 * `serveDist({extra})`; tests then `import()` it inside the page.
 */
export async function compiledModule(sourcePath) {
  const source = await readFile(path.resolve(UI_DIR, sourcePath), "utf8");
  const { outputText } = ts.transpileModule(source, {
    compilerOptions: { target: ts.ScriptTarget.ES2022, module: ts.ModuleKind.ESNext },
  });
  return { type: "text/javascript; charset=utf-8", body: outputText };
}

/**
 * One server for the built page and one Chromium for a whole test file: registers the
 * before/after hooks and answers an object whose `server` and `browser` are set once the
 * first test runs.
 */
export function sharedAppBrowser() {
  const shared = { server: null, browser: null };
  before(async () => {
    shared.server = await serveDist();
    shared.browser = await launchChromium();
  });
  after(async () => {
    await shared.browser?.close();
    await shared.server?.close();
  });
  return shared;
}
