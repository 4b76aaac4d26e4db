// Runs in the app's main window through the test probe (as the body of an async function with
// `label` and `phase`; window_flood.py puts `const params = {...}` in front). Phase "1" saves the
// loopback host; phase "2" opens a tab on it and floods the terminal with `params.bytes` bytes,
// alternately with the right sidebar closed and open on its resources pane, and reports how long
// each flood took to reach the end of the terminal's buffer.
const bridge = window.__MIRELKOVAN_INTERNALS__;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const $ = (selector) => document.querySelector(selector);
async function until(what, test, timeoutMs = 30000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > end) throw new Error("timed out waiting for " + what);
    await sleep(20);
  }
}
const HOST_ID = "window-flood-bench";
// Progress lines for a run that never reports (written through the app's own file command).
const notes = [];
const note = async (text) => {
  notes.push(`${(performance.now() / 1000).toFixed(1)} ${text}`);
  const base64 = btoa(String.fromCharCode(...new TextEncoder().encode(notes.join("\n") + "\n")));
  await bridge.invoke("write_file_base64", { path: params.progress, base64Content: base64 }).catch(() => undefined);
};

if (label !== "main") return { label, skipped: true };
const out = { phase, runs: [] };
let lastLines = () => null;
try {
  if (phase === "1") {
    await bridge.invoke("save_host", {
      host: {
        id: HOST_ID,
        label: "flood bench",
        address: "127.0.0.1",
        port: params.port,
        username: params.user,
        method: "password",
        password: params.password,
        keyPath: null,
        group: null,
        icon: null,
      },
    });
    out.seeded = true;
    return out;
  }

  // The pane's terminal, reached through React's link from the pane's element to its component.
  const terminalOf = (paneId) => {
    const el = $(`[data-pane-id="${CSS.escape(paneId)}"]`);
    const key = el && Object.keys(el).find((k) => k.startsWith("__reactFiber$"));
    for (let fiber = key ? el[key] : null; fiber; fiber = fiber.return) {
      for (let hook = fiber.memoizedState; hook && typeof hook === "object" && "next" in hook; hook = hook.next) {
        const term = hook.memoizedState?.current?.term;
        if (term?.buffer?.active) return term;
      }
    }
    return null;
  };
  /** The `count` lines of the pane's buffer that end with the cursor's line. */
  const tail = (paneId, count) => {
    const buffer = terminalOf(paneId)?.buffer.active;
    if (!buffer) return [];
    const cursor = buffer.baseY + buffer.cursorY;
    const lines = [];
    for (let i = Math.max(0, cursor - count + 1); i <= cursor; i++)
      lines.push(buffer.getLine(i)?.translateToString(true) ?? "");
    return lines;
  };
  const prompt = (paneId) => {
    const lines = tail(paneId, 30).filter((l) => l.trim());
    return lines.length > 0 && /\$\s*$/.test(lines.at(-1));
  };

  lastLines = () => {
    const id = $("[data-pane-id]")?.getAttribute("data-pane-id");
    return id ? { found: terminalOf(id) !== null, tail: tail(id, 12) } : null;
  };
  await note("waiting for the host's card");
  const card = await until("the host's card", () => $(`[data-host-id="${HOST_ID}"]`));
  card.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
  const accept = await until("the host-key dialog", () =>
    [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Add and continue"),
  );
  accept.click();
  const paneId = await until("the pane", () => $("[data-pane-id]")?.getAttribute("data-pane-id"));
  await until("the pane connected", () => $(`[data-pane-id="${CSS.escape(paneId)}"][data-connected="true"]`));
  await until("a prompt", () => prompt(paneId));
  await note("connected");
  const term = terminalOf(paneId);
  out.size = [term.cols, term.rows];

  const setSidebar = async (open) => {
    const shown = () => $("[data-right-sidebar]") !== null;
    if (shown() !== open) $('[aria-label="Toggle Right Sidebar"]').click();
    await until("the sidebar " + (open ? "shown" : "hidden"), () => shown() === open);
    if (!open) return;
    $('[data-sidebar-button="resources"]').click();
    await until("a snapshot in the resources pane", () => {
      const uptime = $("[data-resource-uptime]")?.textContent;
      return uptime && uptime !== "—";
    });
  };

  const flood = async (n) => {
    await note(`flood ${n} starts`);
    // The marker's number is computed by the shell, so the echoed command line never matches.
    const base = 100000 + n;
    const command = `head -c ${params.bytes} /dev/zero | tr '\\0' x | fold -w 72; echo FLOOD-$((${base}+1))-END\r`;
    const marker = `FLOOD-${base + 1}-END`;
    await sleep(300);
    const started = performance.now();
    const startedAt = Date.now();
    await bridge.invoke("write_ssh", { id: paneId, data: command });
    await until("the flood's end", () => tail(paneId, 4).some((l) => l.trimEnd().endsWith(marker)), 600000);
    const seconds = (performance.now() - started) / 1000;
    const endedAt = Date.now();
    await note(`flood ${n}: ${seconds.toFixed(2)} s`);
    await until("the prompt after the flood", () => prompt(paneId));
    // Wall times, so the bench can read the processes' CPU time over the flood.
    return { seconds, startedAt, endedAt };
  };

  await flood(0); // warm-up, not counted
  for (let round = 0; round < params.rounds; round++) {
    for (const sidebar of round % 2 === 0 ? [false, true] : [true, false]) {
      await setSidebar(sidebar);
      out.runs.push({ sidebar, ...(await flood(out.runs.length + 1)), size: [term.cols, term.rows] });
    }
  }
} catch (error) {
  out.failure = error instanceof Error ? `${error.message}\n${error.stack}` : String(error);
  out.terminal = lastLines();
}
return out;
