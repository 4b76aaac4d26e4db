// The reload scenario, run by the test probe after page_helpers.js on the data the main scenario
// left (its loopback host, whose key is remembered, and its Local host). First load: open an SSH
// tab and a Local tab, right-click the tab strip, the terminal and a host card and record what menu
// shows, then reload the page. The next load of the page (the probe runs this again) reports that
// it starts with no tabs and that the old page's sessions are gone; e2e.py checks the server's
// sessions and the app's shells.
const saved = JSON.parse(localStorage.getItem("mk-e2e-reload") ?? "null");
// The texts of the web view's own menus on screen (their mnemonics' underscores dropped), each
// menu then closed.
async function nativeMenus(waitMs = 1500) {
  const end = Date.now() + waitMs;
  for (;;) {
    const menus = await bridge.invoke("mk_probe_popup_menus", { dismiss: false });
    if (menus.length > 0 || Date.now() > end) {
      if (menus.length > 0) await bridge.invoke("mk_probe_popup_menus", { dismiss: true });
      return menus.map((items) => items.map((t) => t.replaceAll("_", "")));
    }
    await sleep(100);
  }
}

try {
  if (label !== "main") return { label, skipped: true };
  if (saved) {
    // The page after the reload.
    localStorage.removeItem("mk-e2e-reload");
    Object.assign(out, saved.out);
    sequence = saved.sequence;
    offset = saved.offset;
    step("the page after the reload");
    await until("the host list", () => $('[data-sidebar-item]') && !document.getElementById("app-splash"));
    out.tabsAfterReload = document.querySelectorAll("[data-tab-id]").length;
    out.sessionAfterReload = await until("the old page's SSH session to end", async () => {
      const alive = await bridge.invoke("ssh_session_exists", { id: saved.sshPane });
      return alive === false ? "ended" : null;
    }, 20000).catch(() => "still open");
    step("done");
    return out;
  }

  step("app ready");
  await until("the host list", () => $('[data-sidebar-item="hosts"]') && !document.getElementById("app-splash"));
  await calibrate();
  const hostCard = (id) => $(`[data-host-id="${CSS.escape(id)}"]`);
  const [sshHost, localHost] = await until("the two hosts", () => {
    const cards = [...document.querySelectorAll("[data-host-id]")];
    const local = cards.find((c) => c.textContent.includes("Local Terminal"));
    const ssh = cards.find((c) => c !== local);
    return local && ssh && [ssh.getAttribute("data-host-id"), local.getAttribute("data-host-id")];
  });

  step("open an SSH tab and a Local tab");
  await click(hostCard(sshHost), { dx: 30, count: 2 });
  const [sshPane] = await until("the SSH pane", () => paneIds().length === 1 && paneIds());
  await until("a shell prompt in the SSH pane", () => promptReady(sshPane), 30000);
  await chooseItem("hosts");
  await click(await until("the Local host's card", () => hostCard(localHost)), { dx: 30, count: 2 });
  const localPane = await until("the Local pane", () => paneIds().find((id) => id !== sshPane));
  await until("a prompt in the Local pane", () => localPromptReady(localPane), 30000);
  out.tabsBeforeReload = document.querySelectorAll("[data-tab-id]").length;

  step("right-click the tab strip, the terminal and a host card");
  await click($("[data-tab-id] span"), { button: 3 });
  out.tabStripMenus = await nativeMenus();
  // The terminal takes typed text: its menu is the text field's (a control that shows the probe
  // sees menus), with no navigation either.
  const shownPane = paneIds().find((id) => $(`[data-pane-id="${CSS.escape(id)}"]`).getBoundingClientRect().width > 0);
  await click($(`[data-pane-id="${CSS.escape(shownPane)}"] [data-terminal-host]`), { button: 3 });
  out.terminalMenus = await nativeMenus(5000);
  // The host list draws its own menu; the web view shows none of its own there.
  await chooseItem("hosts");
  await click(await until("the SSH host's card", () => hostCard(sshHost)), { dx: 30, button: 3 });
  out.hostMenuDrawn = Boolean(await until("the page's host menu", () => $('[role="menu"]'), 5000).catch(() => null));
  out.hostCardMenus = await nativeMenus();

  step("reload the page");
  localStorage.setItem("mk-e2e-reload", JSON.stringify({ out, sequence, offset, sshPane }));
  location.reload();
  await new Promise(() => {}); // this page ends here; the next one reports
} catch (error) {
  out.failure = error instanceof Error ? `${error.message}\n${error.stack}` : String(error);
  if (offset) await request({ kind: "screenshot", name: "reload-failure" }).catch(() => undefined);
}
out.requests = sequence;
return out;
