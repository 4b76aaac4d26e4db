// Runs inside each window's page (test builds only) as the body of an async function with the
// arguments `label` (the window's label) and `phase` ("1": first run, "2": the next run on the same
// data directory, "small": a run on a screen smaller than the window's configured size, "crash": a
// run in which a window's web process is killed). Returns what it saw; tests/window/check.py
// judges it.
const bridge = window.__MIRELKOVAN_INTERNALS__;
const out = { label, phase, href: location.href, title: document.title };
const settle = (p) =>
  p.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) }));
const listenOnce = async (name) => {
  let resolve;
  const got = new Promise((r) => (resolve = r));
  const handler = bridge.transformCallback((message) => resolve(message), false);
  const eventId = await bridge.invoke("plugin:event|listen", {
    event: name,
    target: { kind: "Any" },
    handler,
  });
  return { got, eventId };
};

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// The first true value of `test`, tried every 100 ms for at most `ms`; else a text saying so.
const until = async (what, test, ms) => {
  for (const end = Date.now() + ms; Date.now() < end; await sleep(100)) {
    const value = await test();
    if (value) return value;
  }
  return `no ${what} within ${ms / 1000} s`;
};

if (phase === "crash" && label !== "main") {
  // Each page of the second window tells the main window that it is up and that a command and an
  // event of its own round-trip.
  const greet = await settle(bridge.invoke("greet", { name: label }));
  const self = "mk-probe/self/" + label;
  const sub = await listenOnce(self);
  await bridge.invoke("mk_probe_emit", { event: self, payload: "round trip" });
  const event = await Promise.race([sub.got.then((m) => m.payload), sleep(10000).then(() => "no event")]);
  await bridge.invoke("mk_probe_emit", { event: "mk-probe/page-up", payload: { label, greet: greet.ok, event } });
  return out;
}
if (phase === "crash") {
  // The main window opens a second one and kills that window's web process as a crash or the
  // out-of-memory killer would: once (the page comes back), then again right after (a message with
  // Try Again instead), then Try Again.
  try {
    const ups = [];
    const onUp = bridge.transformCallback((m) => ups.push(m.payload), false);
    await bridge.invoke("plugin:event|listen", { event: "mk-probe/page-up", target: { kind: "Any" }, handler: onUp });
    const pageUp = (n) => until(`page ${n} of the second window`, () => ups[n - 1], 30000);
    const windows = async () =>
      Object.fromEntries((await bridge.invoke("mk_probe_windows", {})).map((w) => [w.label, w]));
    const state = async (label) => {
      const w = (await windows())[label];
      return w && { loads: w.loads, viewShown: w.viewShown, pageFailed: w.pageFailed };
    };
    const webProcess = (label, kill) => settle(bridge.invoke("mk_probe_web_process", { label, kill }));

    const other = await bridge.invoke("create_new_window", {});
    out.other = other;
    out.up1 = await pageUp(1);
    out.mainProcess = await webProcess("main", false);
    out.firstKill = await webProcess(other, true);
    out.up2 = await pageUp(2);
    out.afterFirst = { other: await state(other), main: await state("main") };
    out.secondKill = await webProcess(other, true);
    out.message = await until("message", async () => (await state(other))?.pageFailed, 10000);
    await sleep(2000); // a reload now would be a loop
    out.afterSecond = { other: await state(other), ups: ups.length };
    out.tryAgain = await settle(bridge.invoke("mk_probe_button", { label: other, text: "Try Again" }));
    out.up3 = await pageUp(3);
    out.afterTryAgain = { other: await state(other), main: await state("main") };
    out.mainProcessAfter = await webProcess("main", false);
    out.mainGreet = await settle(bridge.invoke("greet", { name: label }));
    out.windows = await bridge.invoke("mk_probe_windows", {});
  } catch (error) {
    out.probeFailure = String(error && error.stack ? error.stack : error);
  }
  return out;
}

try {
  out.bridge = typeof bridge === "object" && bridge !== null;
  out.inner = [window.innerWidth, window.innerHeight];
  out.rootPresent = document.getElementById("root") !== null;
  out.scripts = Array.from(document.scripts, (s) => s.src).filter(Boolean);
  out.secureContext = window.isSecureContext;

  // Commands: an answer, an unknown name, bad arguments.
  out.greet = await settle(bridge.invoke("greet", { name: "window test" }));
  out.unknown = await settle(bridge.invoke("no_such_command", {}));
  out.badArgs = await settle(bridge.invoke("greet", {}));
  out.badEventName = await settle(
    bridge.invoke("plugin:event|listen", { event: "bad name!", target: { kind: "Any" }, handler: 1 }),
  );

  // An event emitted by the back end reaches the listener, with its payload.
  const name = "mk-probe/" + label;
  const sub = await listenOnce(name);
  out.emit = await settle(bridge.invoke("mk_probe_emit", { event: name, payload: { from: label, n: 1 } }));
  out.event = await sub.got;
  // Replies and events keep their order: 20 events, each followed by the emit's reply.
  const seen = [];
  const ordered = bridge.transformCallback((m) => seen.push("event:" + m.payload), false);
  const orderedId = await bridge.invoke("plugin:event|listen", {
    event: name + "/order",
    target: { kind: "Any" },
    handler: ordered,
  });
  for (let i = 0; i < 20; i++) {
    await bridge.invoke("mk_probe_emit", { event: name + "/order", payload: i });
    seen.push("reply:" + i);
  }
  out.order = seen;
  await bridge.invoke("plugin:event|unlisten", { event: name + "/order", eventId: orderedId });
  await bridge.invoke("mk_probe_emit", { event: name + "/order", payload: "late" });
  await new Promise((r) => setTimeout(r, 200));
  out.afterUnlisten = seen.length;

  // The embedded assets: content types, the index at "/", 404 for unknown paths.
  const fetchInfo = async (path) => {
    const r = await fetch(path);
    return { status: r.status, type: r.headers.get("content-type"), size: (await r.arrayBuffer()).byteLength };
  };
  out.assets = {
    root: await fetchInfo("/"),
    icon: await fetchInfo("/app-icon.png"),
    script: out.scripts.length ? await fetchInfo(new URL(out.scripts[0]).pathname) : null,
    missing: await fetchInfo("/no/such/file.js"),
  };

  // The content security policy comes with the page; the app runs under it (it drew its host
  // list), while an injected inline script, an inline event handler and eval do not run.
  const violations = [];
  const onViolation = (e) => violations.push(e.violatedDirective || e.effectiveDirective);
  document.addEventListener("securitypolicyviolation", onViolation);
  window.__mkInjected = [];
  const inline = document.createElement("script");
  inline.textContent = "window.__mkInjected.push('script')";
  document.head.appendChild(inline);
  const image = document.createElement("img");
  image.setAttribute("onerror", "window.__mkInjected.push('handler')");
  image.src = "data:,not-an-image";
  document.body.appendChild(image);
  let evalRan;
  try {
    evalRan = (0, eval)("1 + 1") === 2;
  } catch (error) {
    evalRan = false;
  }
  await new Promise((r) => setTimeout(r, 300));
  inline.remove();
  image.remove();
  document.removeEventListener("securitypolicyviolation", onViolation);
  for (let i = 0; i < 100 && !document.querySelector("[data-sidebar-item]"); i++) await new Promise((r) => setTimeout(r, 50));
  out.csp = {
    header: (await fetch("/")).headers.get("content-security-policy"),
    injectedRan: window.__mkInjected,
    evalRan,
    violations,
    appDrawn: document.querySelector("[data-sidebar-item]") !== null,
  };

  if (label === "main" && phase === "1") {
    // Terminal keys reach the page: only Ctrl+N is bound by the menu, and F10 opens no menu bar.
    const keys = [];
    const onKey = (e) => keys.push((e.ctrlKey ? "Ctrl+" : "") + e.key);
    window.addEventListener("keydown", onKey, true);
    for (const key of ["<Control>c", "<Control>a", "<Control>w", "<Control>z", "<Control>v", "F10"])
      await bridge.invoke("mk_probe_key", { label, key });
    await new Promise((r) => setTimeout(r, 300));
    window.removeEventListener("keydown", onKey, true);
    out.keys = keys;

    // Only the app's own pages load: a file: frame stays empty, popups are refused, a top-level
    // navigation to a local file is ignored, and the opener takes four schemes only. (Web links
    // would open the system browser, so the test leaves those to the unit tests.)
    const frame = document.createElement("iframe");
    frame.src = "file:///etc/hostname";
    document.body.appendChild(frame);
    await new Promise((r) => setTimeout(r, 300));
    let frameText;
    try {
      frameText = frame.contentDocument ? frame.contentDocument.body?.textContent ?? "" : "inaccessible";
    } catch (error) {
      frameText = "inaccessible";
    }
    out.fileFrame = { href: frame.contentWindow?.location?.href ?? null, text: frameText };
    frame.remove();
    out.popup = window.open("mirelkovan://app/index.html", "_blank") === null;
    location.href = "file:///etc/hostname";
    await new Promise((r) => setTimeout(r, 300));
    out.afterScriptedNavigation = location.href;
    out.openFile = await settle(bridge.invoke("plugin:opener|open_url", { url: "file:///etc/passwd" }));
    localStorage.setItem("mk-probe-shared", "from-main");
    localStorage.setItem("mk-probe-persist", "run-1");
    // Native dialogs, answered through the probe as a user would. The window host handles the page's
    // messages in order, so a dialog is open by the time the answer request arrives; a file
    // chooser is given a moment to load its folder, as a user's click would. A dialog that never
    // answers is reported instead of stalling the whole probe.
    const settleChooser = () => new Promise((r) => setTimeout(r, 500));
    const within = (p) =>
      Promise.race([p, new Promise((r) => setTimeout(() => r("no answer within 10 s"), 10000))]);
    const answer = (accept) => bridge.invoke("mk_probe_dialog", { accept });
    const dialogs = {};
    let pending = settle(bridge.invoke("plugin:dialog|save", {
      options: { defaultPath: "/tmp/mk-window-probe-export.json", filters: [{ name: "JSON", extensions: ["json"] }] },
    }));
    await settleChooser();
    dialogs.saveDialog = await answer(true);
    dialogs.save = await within(pending);
    pending = settle(bridge.invoke("plugin:dialog|open", { options: { multiple: true, directory: false } }));
    await settleChooser();
    dialogs.openDialog = await answer(false);
    dialogs.openCancelled = await within(pending);
    pending = window.confirm("Delete everything?");
    dialogs.confirmIsPromise = pending instanceof Promise;
    dialogs.confirmDialog = await answer(true);
    dialogs.confirmYes = await within(pending);
    pending = window.confirm("Really?");
    await answer(false);
    dialogs.confirmNo = await within(pending);
    dialogs.alertReturns = window.alert("Saved.") === undefined;
    dialogs.alertDialog = await answer(true);
    out.dialogs = dialogs;

    out.created = await settle(bridge.invoke("create_new_window", {}));
    // "New Window" from the File menu opens one more window from its own thread.
    out.menu = await settle(bridge.invoke("mk_probe_menu", { label: "main", submenu: "File", item: "New Window", delayMs: 0 }));
  }
  if (label === "main" && phase === "small") {
    // A new window on the small screen fits it too.
    out.created = await settle(bridge.invoke("create_new_window", {}));
  }
  if (label === "main") {
    // Let the other windows show up before describing them.
    const expected = { 1: 3, small: 2 }[phase] ?? 1;
    let windows = [];
    for (let i = 0; i < 200; i++) {
      windows = await bridge.invoke("mk_probe_windows", {});
      if (windows.length >= expected && windows.every((w) => w.visible && w.frame)) break;
      await new Promise((r) => setTimeout(r, 50));
    }
    out.windows = windows;
  } else {
    out.sharedStorage = localStorage.getItem("mk-probe-shared");
  }
  out.persisted = localStorage.getItem("mk-probe-persist");
  if (label === "main" && phase === "2") {
    // Closing the only window ends the process (after this report is written).
    out.close = await settle(
      bridge.invoke("mk_probe_menu", { label, submenu: "Window", item: "Close Window", delayMs: 2000 }),
    );
  }
} catch (error) {
  out.probeFailure = String(error && error.stack ? error.stack : error);
}
return out;
