// Phase "2" of the flood profile (common.js runs before it). For each renderer in params.modes,
// in a fresh tab: a 100 MB flood of 200-column lines and `yes` for a few seconds, each between
// two marks at which profile.py reads every thread's CPU time, with xterm's own parse and render
// time measured in the page. "auto" draws as the app chooses (MIRELKOVAN_RENDERING=gpu in the
// app's environment makes it take WebGL and accelerated compositing even on a software GL);
// "dom" refuses every WebGL context from outside the page's code, so the terminal falls back to
// its DOM renderer.
const PROMPT = "mk-ready>";

const realGetContext = HTMLCanvasElement.prototype.getContext;
function forceRenderer(mode) {
  HTMLCanvasElement.prototype.getContext = function (type, ...rest) {
    if (mode === "dom" && (type === "webgl" || type === "webgl2" || type === "experimental-webgl")) return null;
    return realGetContext.call(this, type, ...rest);
  };
}

/** Wraps xterm's parser and renderer of `term` to add up their time. */
function instrument(term) {
  const core = term._core;
  const stats = { parseMs: 0, renderMs: 0, frames: 0, bytes: 0, maxPending: 0 };
  const input = core._inputHandler;
  const parse = input.parse;
  input.parse = function (data, promiseResult) {
    const t0 = performance.now();
    try {
      return parse.call(this, data, promiseResult);
    } finally {
      stats.parseMs += performance.now() - t0;
      stats.bytes += data.length;
      stats.maxPending = Math.max(stats.maxPending, core._writeBuffer._pendingData ?? 0);
    }
  };
  const render = core._renderService;
  const renderRows = render._renderRows;
  render._renderRows = function (start, end) {
    const t0 = performance.now();
    try {
      return renderRows.call(this, start, end);
    } finally {
      stats.renderMs += performance.now() - t0;
      stats.frames += 1;
    }
  };
  return {
    reset() {
      Object.assign(stats, { parseMs: 0, renderMs: 0, frames: 0, bytes: 0, maxPending: 0 });
    },
    take() {
      return { ...stats };
    },
    restore() {
      input.parse = parse;
      render._renderRows = renderRows;
    },
  };
}

/** The windows the page asks for, seen on their way to the native side (its acknowledgements). */
const asked = [];
function pacerWatch() {
  const from = asked.length;
  return () => ({ asked: asked.slice(from) });
}

/** Main-thread stalls: the longest gaps between 4 ms timer ticks. */
function gapWatch() {
  const gaps = [];
  let last = performance.now();
  const timer = setInterval(() => {
    const now = performance.now();
    gaps.push(now - last);
    last = now;
  }, 4);
  return () => {
    clearInterval(timer);
    gaps.sort((a, b) => a - b);
    const at = (q) => gaps[Math.min(gaps.length - 1, Math.floor(q * gaps.length))] ?? 0;
    return { median: at(0.5), p95: at(0.95), worst: gaps.at(-1) ?? 0 };
  };
}

const out = { phase, modes: [] };
try {
  out.rendering = window.__MIRELKOVAN_RENDERING__ ?? "not told";
  const tabIds = () => $$("[data-tab-id]").map((el) => el.getAttribute("data-tab-id"));
  const atPrompt = (term) => cursorLine(term).trimEnd() === PROMPT;
  async function openTab() {
    const before = new Set(tabIds());
    if (!$('[data-sidebar-item="hosts"]')) $('[aria-label="Toggle Left Sidebar"]')?.click();
    (await until("the hosts item", () => $('[data-sidebar-item="hosts"]'))).click();
    const card = await until("the host's card", () => $(`[data-host-id="${params.hostId}"]`));
    card.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
    const id = await until("the new tab", () => tabIds().find((t) => !before.has(t)));
    await until("the pane connected", () => {
      const accept = $$("button").find((b) => b.textContent.trim() === "Add and continue");
      if (accept) accept.click();
      return $(`[data-pane-id="${CSS.escape(id)}"][data-connected="true"]`);
    }, 60000);
    const term = await until("the terminal", () => terminalOf(id));
    await until("a first prompt", () => /[$#>]\s*$/.test(cursorLine(term)), 60000);
    await bridge.invoke("write_ssh", { id, data: `PS1='${PROMPT} '; clear\r` });
    await until("the bench prompt", () => atPrompt(term), 30000);
    return id;
  }
  async function closeTab(id) {
    $(`[data-tab-id="${CSS.escape(id)}"]`).querySelector('[aria-label="Close tab"]').click();
    await until("the tab closed", () => !tabIds().includes(id));
  }
  async function runUntil(id, command, marker, timeoutMs) {
    const term = terminalOf(id);
    const started = performance.now();
    await bridge.invoke("write_ssh", { id, data: command + "\r" });
    await until(marker, () => tail(term, 3).some((l) => l.trimEnd().endsWith(marker)), timeoutMs, 10);
    const seconds = (performance.now() - started) / 1000;
    await until("the prompt", () => atPrompt(term), timeoutMs);
    return seconds;
  }
  let floods = 0;
  const flood = (bytes) => {
    floods += 1;
    const base = 200000 + floods;
    return {
      command: `head -c ${bytes} /dev/zero | tr '\\0' '\\045' | fold -w 200; echo; echo END-$((${base}+1))-MARK`,
      marker: `END-${base + 1}-MARK`,
    };
  };

  for (const mode of params.modes) {
    await note(`profile ${mode}`);
    forceRenderer(mode);
    const id = await openTab();
    const term = terminalOf(id);
    const canvases = $(`[data-pane-id="${CSS.escape(id)}"]`).querySelectorAll("canvas").length;
    const meter = instrument(term);
    const warm = flood(8 << 20);
    await runUntil(id, warm.command, warm.marker, 600000);
    const entry = { mode, size: [term.cols, term.rows], canvases };

    meter.reset();
    let gaps = gapWatch();
    let pacing = pacerWatch();
    await mark(`start-flood-${mode}`);
    const f = flood(params.floodBytes);
    entry.floodSeconds = await runUntil(id, f.command, f.marker, 1200000);
    await mark(`end-flood-${mode}`);
    entry.flood = { ...meter.take(), gaps: gaps(), pacing: pacing() };

    // yes: short lines, the heaviest case per byte; Ctrl+C at the end.
    await sleep(500);
    meter.reset();
    gaps = gapWatch();
    pacing = pacerWatch();
    term.focus();
    await mark(`start-yes-${mode}`);
    const t0 = performance.now();
    await bridge.invoke("write_ssh", { id, data: "yes\r" });
    await sleep(params.yesMs);
    const pressed = performance.now();
    await bridge.invoke("mk_probe_key", { label: "main", key: "<Control>c" });
    await until("the prompt after Ctrl+C", () => atPrompt(term), 120000, 5);
    entry.ctrlC = performance.now() - pressed;
    entry.yesSeconds = (performance.now() - t0) / 1000;
    await mark(`end-yes-${mode}`);
    entry.yes = { ...meter.take(), gaps: gaps(), pacing: pacing() };
    meter.restore();
    out.modes.push(entry);
    await closeTab(id);
    await sleep(1500);
  }
  HTMLCanvasElement.prototype.getContext = realGetContext;
} catch (error) {
  out.failure = error instanceof Error ? `${error.message}\n${error.stack}` : String(error);
}
return out;
