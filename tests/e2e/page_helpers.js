// What the page-side scripts of the end-to-end test share (scenario.js, reload.js): e2e.py puts
// `const params = {...}`, then this file, then the script, into the body of the async function
// the test probe runs in the page. The page is the test's eyes; every click and key stroke is a
// request file (written through the app's own "write_file_base64" command) that e2e.py carries out
// in order as real X input.
const bridge = window.__MIRELKOVAN_INTERNALS__;
const out = { steps: [] };
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// A few frames drawn since the last change (a loaded machine draws slowly), before a screenshot.
const painted = async () => {
  for (let i = 0; i < 3; i++) await new Promise((resolve) => requestAnimationFrame(resolve));
  await sleep(200);
};

const step = (name) => {
  out.steps.push(name);
  console.log("e2e step: " + name);
};

async function until(what, test, timeoutMs = 20000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > end) throw new Error("timed out waiting for " + what);
    await sleep(50);
  }
}

// Requests to the input driver, numbered; it carries them out strictly in order.
let sequence = 0;
async function request(action) {
  sequence += 1;
  const text = JSON.stringify({ seq: sequence, ...action });
  const base64 = btoa(String.fromCharCode(...new TextEncoder().encode(text)));
  const path = `${params.requestDir}/req-${String(sequence).padStart(4, "0")}.json`;
  await bridge.invoke("write_file_base64", { path, base64Content: base64 });
}

// Client coordinates to screen coordinates, measured once from a real pointer move.
let offset = null;
const centre = (el, dx = null) => {
  const r = el.getBoundingClientRect();
  return { x: Math.round(r.left + (dx ?? r.width / 2)) + offset.x, y: Math.round(r.top + r.height / 2) + offset.y };
};
// Moves the real pointer into the page and measures `offset` from where the page saw it.
async function calibrate() {
  const moves = [];
  const onMove = (e) => moves.push([e.clientX, e.clientY]);
  window.addEventListener("mousemove", onMove, true);
  const probe = { x: 401, y: 301 };
  await request({ kind: "calibrate", ...probe });
  await until("the pointer to reach the page", () => moves.length > 0);
  await sleep(300);
  window.removeEventListener("mousemove", onMove, true);
  const [cx, cy] = moves.at(-1);
  offset = { x: probe.x - cx, y: probe.y - cy };
  out.viewOffset = offset;
  out.view = [window.innerWidth, window.innerHeight];
}
// An element outside the view is scrolled into it first, as a person would.
async function click(el, extra = {}) {
  const r = el.getBoundingClientRect();
  if (r.top < 0 || r.bottom > window.innerHeight || r.left < 0 || r.right > window.innerWidth) {
    el.scrollIntoView({ block: "center", inline: "center" });
    await sleep(100);
  }
  await request({ kind: "click", ...centre(el, extra.dx), count: extra.count ?? 1, button: extra.button ?? 1 });
}
const typeText = (text) => request({ kind: "type", text });
const keys = (combo) => request({ kind: "keys", keys: combo });

const $ = (selector) => document.querySelector(selector);
const byText = (selector, text) => [...document.querySelectorAll(selector)].find((el) => el.textContent.trim() === text);

// The xterm.js terminal shown in a pane: the pane component keeps it in a ref, reached through
// React's own link from the pane's element to its component.
function terminalOf(paneId) {
  const el = document.querySelector(`[data-pane-id="${CSS.escape(paneId)}"]`);
  if (!el) return null;
  const key = Object.keys(el).find((k) => k.startsWith("__reactFiber$"));
  for (let fiber = key ? el[key] : null; fiber; fiber = fiber.return) {
    for (let hook = fiber.memoizedState; hook && typeof hook === "object" && "next" in hook; hook = hook.next) {
      const term = hook.memoizedState?.current?.term;
      if (term?.buffer?.active) return term;
    }
  }
  return null;
}
function bufferLines(paneId) {
  const term = terminalOf(paneId);
  if (!term) return [];
  const buffer = term.buffer.active;
  const lines = [];
  for (let i = 0; i < buffer.length; i++) lines.push(buffer.getLine(i)?.translateToString(true) ?? "");
  return lines;
}
// A shell prompt ("user@host:~$") on the pane's last non-empty line: the shell reads input.
const promptReady = (paneId) => {
  const lines = bufferLines(paneId).filter((l) => l.trim());
  return lines.length > 0 && new RegExp(`^${params.user}@[^:]+:.*\\$$`).test(lines.at(-1).trimEnd());
};
// The Local host's shell prompt on the pane's last non-empty line.
const localPromptReady = (paneId) => {
  const lines = bufferLines(paneId).filter((l) => l.trim());
  return lines.length > 0 && lines.at(-1).trimEnd().endsWith(params.localPrompt.trimEnd());
};
const paneIds = () => [...document.querySelectorAll("[data-pane-id]")].map((p) => p.getAttribute("data-pane-id"));

async function typeInto(selector, text, { replace = false } = {}) {
  const field = await until(selector, () => $(selector));
  await click(field);
  await until(`focus on ${selector}`, () => document.activeElement === $(selector));
  if (replace) await keys("ctrl+a");
  await typeText(text);
  await until(`${selector} to hold the typed text`, () => $(selector)?.value === text);
}

// A click into the pane's terminal (which takes the keyboard), then the typed command line.
async function runInPane(paneId, line) {
  const pane = `[data-pane-id="${CSS.escape(paneId)}"]`;
  // Keys typed before the pane counts as connected (the prompt can show during the first
  // connect's hold) are not sent, so wait for the pane's own state.
  await until(`pane ${paneId} connected`, () => $(`${pane}[data-connected="true"]`));
  await click($(`${pane} [data-terminal-host]`));
  await until(`keyboard focus in pane ${paneId}`, () => document.activeElement?.closest?.(pane));
  await typeText(line);
}

// A view of the left sidebar, opening the sidebar first when it is hidden (clicked again, as a
// person would, when a click on its toggle did not take).
async function chooseItem(item) {
  const toggle = () => $('[aria-label="Toggle Left Sidebar"]');
  for (let tries = 0; !$("aside") && tries < 3; tries++) {
    if (toggle().getAttribute("aria-pressed") !== "true") await click(toggle());
    await until("the left sidebar", () => $("aside"), 5000).catch(() => null);
  }
  await until("the left sidebar", () => $("aside"), 1000);
  await click($(`[data-sidebar-item="${item}"]`));
}
