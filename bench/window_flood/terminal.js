// Phase "2" of the terminal benchmark (common.js runs before it). Measures, in this order: the
// memory of five tabs over open/close cycles, a flood's time into the terminal's buffer, keystroke
// echo and a command's answer in a second tab during a flood, Ctrl+C in a flooding tab, and 1 GB
// floods counted character by character. With params.stability it instead repeats floods with
// typing and Ctrl+C. Memory is measured outside: mark() writes a request that terminal_bench.py
// answers by reading the process tree's PSS.
const PROMPT = "mk-ready>";

const out = { phase, rendering: window.__MIRELKOVAN_RENDERING__ ?? "not told" };
try {
  // --- the page's terminals ----------------------------------------------------------------

  const atPrompt = (term) => cursorLine(term).trimEnd() === PROMPT;
  /** Resolves once `test` holds, looking after every parsed write (and every 50 ms). */
  const whenParsed = (term, test, what, timeoutMs = 60000) =>
    new Promise((resolve, reject) => {
      let done = false;
      const finish = (error) => {
        if (done) return;
        done = true;
        listener.dispose();
        clearInterval(poll);
        clearTimeout(limit);
        if (error) reject(error);
        else resolve(performance.now());
      };
      const check = () => {
        if (test()) finish();
      };
      const listener = term.onWriteParsed(check);
      const poll = setInterval(check, 50);
      const limit = setTimeout(() => finish(new Error("timed out waiting for " + what)), timeoutMs);
      check();
    });
  const tabIds = () => $$("[data-tab-id]").map((el) => el.getAttribute("data-tab-id"));
  const selectTab = async (id) => {
    $(`[data-tab-id="${CSS.escape(id)}"]`).click();
    await until("tab shown", () => $(`[data-tab-view="${CSS.escape(id)}"]`)?.style.display !== "none");
    await sleep(100);
  };
  const showHosts = async () => {
    if (!$('[data-sidebar-item="hosts"]')) $('[aria-label="Toggle Left Sidebar"]')?.click();
    (await until("the hosts item", () => $('[data-sidebar-item="hosts"]'))).click();
  };

  /** Opens a tab on the host and waits for its prompt; answers the pane id. */
  async function openTab() {
    const before = new Set(tabIds());
    await showHosts();
    const card = await until("the host's card", () => $(`[data-host-id="${params.hostId}"]`));
    card.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
    const id = await until("the new tab", () => tabIds().find((t) => !before.has(t)));
    await until(
      "the pane connected",
      () => {
        const accept = $$("button").find((b) => b.textContent.trim() === "Add and continue");
        if (accept) accept.click();
        return $(`[data-pane-id="${CSS.escape(id)}"][data-connected="true"]`);
      },
      60000,
    );
    const term = await until("the terminal", () => terminalOf(id));
    await until("a first prompt", () => /[$#>]\s*$/.test(cursorLine(term)), 60000);
    await bridge.invoke("write_ssh", { id, data: `PS1='${PROMPT} '; clear\r` });
    await whenParsed(term, () => atPrompt(term), "the bench prompt");
    return id;
  }
  async function closeTab(id) {
    const tab = $(`[data-tab-id="${CSS.escape(id)}"]`);
    tab.querySelector('[aria-label="Close tab"]').click();
    await until("the tab closed", () => !tabIds().includes(id));
  }
  /** Runs `command` in the pane and waits for `marker` at the end of its output. */
  async function runUntil(id, command, marker, timeoutMs) {
    const term = terminalOf(id);
    const started = performance.now();
    await bridge.invoke("write_ssh", { id, data: command + "\r" });
    await whenParsed(term, () => tail(term, 3).some((l) => l.trimEnd().endsWith(marker)), marker, timeoutMs);
    const seconds = (performance.now() - started) / 1000;
    await whenParsed(term, () => atPrompt(term), "the prompt after " + marker, timeoutMs);
    return seconds;
  }
  let floods = 0;
  /** A flood of `bytes` '%' characters (octal 045: in neither prompt nor command). */
  const floodCommand = (bytes, fold) => {
    floods += 1;
    const base = 100000 + floods;
    const folded = fold ? " | fold -w 200" : "";
    return {
      command: `head -c ${bytes} /dev/zero | tr '\\0' '\\045'${folded}; echo; echo END-$((${base}+1))-MARK`,
      marker: `END-${base + 1}-MARK`,
    };
  };
  /** Keystrokes into the pane, each timed from the key until its echo is parsed. */
  async function echoTimes(id, count) {
    const term = terminalOf(id);
    term.focus();
    const times = [];
    for (let i = 0; i < count; i++) {
      const before = cursorLine(term).length;
      const started = performance.now();
      await bridge.invoke("mk_probe_key", { label: "main", key: "x" });
      const echoed = await whenParsed(term, () => cursorLine(term).length > before, "an echo", 20000);
      times.push(echoed - started);
      await sleep(40 + (i % 5) * 10);
    }
    await bridge.invoke("write_ssh", { id, data: "\x15" }); // Ctrl+U: the line is empty again
    await whenParsed(term, () => atPrompt(term), "the cleared line");
    return times;
  }
  /** A cheap command's round trip through the bridge. */
  async function replyTimes(count) {
    const times = [];
    for (let i = 0; i < count; i++) {
      const started = performance.now();
      await bridge.invoke("ssh_session_exists", { id: "no-such-session" });
      times.push(performance.now() - started);
      await sleep(50);
    }
    return times;
  }
  /** Runs `yes` for `ms`, presses Ctrl+C and times the prompt's return. */
  async function interrupt(id, ms) {
    const term = terminalOf(id);
    term.focus();
    await bridge.invoke("write_ssh", { id, data: "yes\r" });
    await sleep(ms);
    const started = performance.now();
    await bridge.invoke("mk_probe_key", { label: "main", key: "<Control>c" });
    const back = await whenParsed(term, () => atPrompt(term), "the prompt after Ctrl+C", 120000);
    return back - started;
  }

  // --- stability: floods with typing and Ctrl+C, again and again ------------------------------

  if (params.stability > 0) {
    const a = await openTab();
    const b = await openTab();
    out.stability = [];
    for (let run = 1; run <= params.stability; run++) {
      await note(`stability run ${run}`);
      await selectTab(a);
      const { command } = floodCommand(params.floodBytes, run % 2 === 0);
      await bridge.invoke("write_ssh", { id: a, data: command + "\r" });
      await sleep(500);
      await selectTab(b);
      const echo = await echoTimes(b, 10);
      await selectTab(a);
      const ctrlC = await interrupt(a, 1500 + (run % 3) * 1000);
      out.stability.push({ run, echoWorst: Math.max(...echo), ctrlC });
    }
    return out;
  }

  // --- memory: five tabs, opened and closed five times ------------------------------------

  await note("memory");
  await mark("app");
  out.memoryCycles = [];
  for (let cycle = 1; cycle <= params.cycles; cycle++) {
    const opened = [];
    for (let i = 0; i < 5; i++) {
      const id = await openTab();
      opened.push(id);
      await runUntil(id, "seq 1 10000; echo SEQ-$((4+5))-DONE", "SEQ-9-DONE", 60000);
    }
    await mark(`five-tabs-${cycle}`);
    for (const id of opened) await closeTab(id);
    await sleep(params.settleMs);
    await mark(`closed-${cycle}`);
    out.memoryCycles.push(cycle);
  }

  // --- the flood's time into the buffer -----------------------------------------------------

  const a = await openTab();
  const termA = terminalOf(a);
  out.size = [termA.cols, termA.rows];
  await note("flood time");
  const warm = floodCommand(Math.min(params.floodBytes, 8 << 20), true);
  await runUntil(a, warm.command, warm.marker, 600000);
  out.floodSeconds = [];
  for (let i = 0; i < params.floodRounds; i++) {
    const f = floodCommand(params.floodBytes, true);
    out.floodSeconds.push(await runUntil(a, f.command, f.marker, 1200000));
  }

  // --- a second tab during a flood: echo and answers ----------------------------------------

  await note("echo");
  const b = await openTab();
  out.echoIdle = await echoTimes(b, params.keys);
  out.replyIdle = await replyTimes(params.replies);
  await selectTab(a);
  const during = floodCommand(params.floodBytes, true);
  await bridge.invoke("write_ssh", { id: a, data: during.command + "\r" });
  await whenParsed(termA, () => /^%{20}/.test(cursorLine(termA)) || tail(termA, 2).some((l) => l.startsWith("%%%")),
    "the flood under way");
  await selectTab(b);
  const floodEnded = () => tail(termA, 3).some((l) => l.trimEnd().endsWith(during.marker));
  out.echoFlood = await echoTimes(b, params.keys);
  out.replyFlood = await replyTimes(params.replies);
  out.measuredDuringFlood = !floodEnded();
  await selectTab(a);
  await whenParsed(termA, floodEnded, during.marker, 1200000);
  await whenParsed(termA, () => atPrompt(termA), "the prompt");

  // --- Ctrl+C in the flooding tab -------------------------------------------------------------

  await note("ctrl+c");
  out.ctrlC = [];
  for (const ms of params.interruptAfterMs) out.ctrlC.push({ after: ms, ms: await interrupt(a, ms) });

  // --- 1 GB floods, every character counted -------------------------------------------------

  out.big = [];
  for (const fold of [false, true]) {
    await note(`big flood, fold ${fold}`);
    let counted = 0;
    const write = termA.write;
    termA.write = function (data, callback) {
      if (typeof data === "string") {
        for (let i = 0; i < data.length; i++) if (data.charCodeAt(i) === 37) counted++;
      }
      return write.call(this, data, callback);
    };
    const name = fold ? "200-column" : "plain";
    await mark(`before-${name}`);
    const f = floodCommand(params.bigBytes, fold);
    let seconds;
    try {
      seconds = await runUntil(a, f.command, f.marker, 3600000);
    } finally {
      termA.write = write;
    }
    await mark(`after-${name}`);
    out.big.push({ name, seconds, counted, expected: params.bigBytes });
  }
  await closeTab(b);
  await closeTab(a);
} catch (error) {
  out.failure = error instanceof Error ? `${error.message}\n${error.stack}` : String(error);
  // What each pane showed last, for the report.
  out.panes = $$("[data-pane-id]").map((el) => {
    const term = terminalOf(el.getAttribute("data-pane-id"));
    return term ? tail(term, 6) : null;
  });
}
return out;
