// The part every window benchmark script shares. The runner joins `const params = {...}`, this
// file and the benchmark's own script into the body of one async function with `label` and
// `phase` (the test probe's script). Phase "1" saves the loopback host (params.hostId) and
// returns; phase "2" goes on into the benchmark's script, which returns its report.
const bridge = window.__MIRELKOVAN_INTERNALS__;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const $ = (selector) => document.querySelector(selector);
const $$ = (selector) => [...document.querySelectorAll(selector)];
async function until(what, test, timeoutMs = 30000, stepMs = 20) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > end) throw new Error("timed out waiting for " + what);
    await sleep(stepMs);
  }
}
const writeFile = (path, text) =>
  bridge.invoke("write_file_base64", {
    path,
    base64Content: btoa(String.fromCharCode(...new TextEncoder().encode(text))),
  });
// Progress lines for a run that never reports (written through the app's own file command).
const notes = [];
const note = async (text) => {
  notes.push(`${(performance.now() / 1000).toFixed(1)} ${text}`);
  await writeFile(params.progress, notes.join("\n") + "\n").catch(() => undefined);
};
// Asks the runner to measure now (a request file it answers), and gives it the time to.
let markSequence = 0;
async function mark(name) {
  markSequence += 1;
  await writeFile(`${params.requestDir}/req-${String(markSequence).padStart(4, "0")}.json`,
    JSON.stringify({ seq: markSequence, name }));
  await sleep(params.markWaitMs);
}
// A pane's terminal, reached through React's link from the pane's element to its component.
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
const lineAt = (term, row) => term.buffer.active.getLine(row)?.translateToString(true) ?? "";
const cursorRow = (term) => term.buffer.active.baseY + term.buffer.active.cursorY;
const cursorLine = (term) => lineAt(term, cursorRow(term));
/** The `count` lines of the terminal's buffer that end with the cursor's line. */
const tail = (term, count) => {
  const rows = [];
  for (let r = Math.max(0, cursorRow(term) - count + 1); r <= cursorRow(term); r++) rows.push(lineAt(term, r));
  return rows;
};

if (label !== "main") return { label, skipped: true };
if (phase === "1") {
  await bridge.invoke("save_host", {
    host: {
      id: params.hostId,
      label: params.hostId,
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
  return { phase, seeded: true };
}
