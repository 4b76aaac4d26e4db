// Phase "2" of the sidebar flood benchmark (common.js runs before it): opens a tab on the host and
// floods the terminal with `params.bytes` bytes, alternately with the right sidebar closed and
// open on its resources pane, and reports how long each flood took to reach the end of the
// terminal's buffer.
const out = { phase, runs: [] };
let lastLines = () => null;
try {
  const paneTail = (paneId, count) => {
    const term = terminalOf(paneId);
    return term ? tail(term, count) : [];
  };
  const prompt = (paneId) => {
    const lines = paneTail(paneId, 30).filter((l) => l.trim());
    return lines.length > 0 && /\$\s*$/.test(lines.at(-1));
  };

  lastLines = () => {
    const id = $("[data-pane-id]")?.getAttribute("data-pane-id");
    return id ? { found: terminalOf(id) !== null, tail: paneTail(id, 12) } : null;
  };
  await note("waiting for the host's card");
  const card = await until("the host's card", () => $(`[data-host-id="${params.hostId}"]`));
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
    await until("the flood's end", () => paneTail(paneId, 4).some((l) => l.trimEnd().endsWith(marker)), 600000);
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
