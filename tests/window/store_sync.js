// Two windows on one host store, run by the test probe in each window's page (see
// store_sync.sh). The main window opens a second one, then adds, renames and deletes a host
// through its own page's list and editor; after each change the second window, which does
// nothing to reload, must show it. An editor the second window opened before the rename
// must refuse its Save, and again after the delete. The pages talk to each other through
// the back end's events ("mk-sync/to-main", "mk-sync/to-other"). store_sync_check.py judges
// the reports.
const bridge = window.__MIRELKOVAN_INTERNALS__;
const role = label === "main" ? "main" : "other";
const out = { label, phase, role, steps: [] };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const WAIT_MS = 15000; // a bound against hanging, not a measure of speed

async function until(what, test, ms = WAIT_MS) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > end) throw new Error(`${role}: no ${what} within ${ms} ms`);
    await sleep(50);
  }
}

// Messages from the other page, kept until taken.
const inbox = [];
async function openInbox() {
  const handler = bridge.transformCallback((message) => inbox.push(message.payload), false);
  await bridge.invoke("plugin:event|listen", { event: `mk-sync/to-${role}`, target: { kind: "Any" }, handler });
}
const send = (to, message) => bridge.invoke("mk_probe_emit", { event: `mk-sync/to-${to}`, payload: message });
async function receive(kind, ms = 60000) {
  const message = await until(`message "${kind}"`, () => inbox.find((m) => m.kind === kind), ms);
  inbox.splice(inbox.indexOf(message), 1);
  return message;
}

// The page, as a user's clicks and typing reach React.
const card = (text) => [...document.querySelectorAll("[data-host-id]")].find((c) => c.textContent.includes(text));
const dialog = (name) => document.querySelector(`[role="dialog"][aria-label="${name}"]`);
const button = (root, text) => [...root.querySelectorAll("button")].find((b) => b.textContent.trim() === text);
function type(id, value) {
  const field = document.getElementById(id);
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, value);
  field.dispatchEvent(new Event("input", { bubbles: true }));
}
async function menuItem(cardText, item) {
  const target = await until(`card "${cardText}"`, () => card(cardText));
  const box = target.getBoundingClientRect();
  target.dispatchEvent(
    new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: box.left + 20, clientY: box.top + 10, button: 2 }),
  );
  const entry = await until(`menu item "${item}"`, () =>
    [...document.querySelectorAll('[role="menuitem"]')].find((e) => e.textContent.trim() === item),
  );
  entry.click();
}
async function editAndSave(cardText, changes) {
  await menuItem(cardText, "Edit Host Details");
  const editor = await until("the host editor", () => dialog("Edit Host"));
  await until("the editor's form", () => document.getElementById("host-label")?.value);
  for (const [id, value] of Object.entries(changes)) type(id, value);
  button(editor, "Save").click();
  await until("the editor to close", () => !dialog("Edit Host"));
}
const storedHosts = () => bridge.invoke("get_hosts", {});

try {
  await until("the host list", () => document.querySelector('[data-sidebar-item="hosts"]') && !document.getElementById("app-splash"));
  await openInbox();
  if (role === "other") {
    await send("main", { kind: "ready" });
    // Each change of the main window: the time from its answer until this list shows it.
    const watch = async (kind, shown) => {
      const { at } = await receive(kind);
      try {
        await until(`the list after "${kind}"`, shown);
        await send("main", { kind: `seen-${kind}`, ok: true, ms: Date.now() - at });
      } catch (error) {
        await send("main", { kind: `seen-${kind}`, ok: false, error: String(error) });
      }
    };
    await watch("added", () => card("sync-added"));

    // An editor opened on the host as it is now; Save comes after the main window's changes.
    await receive("open-editor");
    document.querySelector(`[data-host-id="${card("sync-added").getAttribute("data-host-id")}"] [aria-label="Edit"]`)
      .dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true }));
    await until("the host editor", () => dialog("Edit Host") && document.getElementById("host-label")?.value === "sync-added");
    await send("main", { kind: "editor-open" });

    await watch("renamed", () => card("sync-renamed") && !card("sync-added"));
    // Save in the editor opened before the change: the refusal it shows (a new one each time).
    let lastAlert = null;
    const saveStale = async (kind) => {
      await receive(kind);
      type("host-label", "stale edit");
      button(dialog("Edit Host"), "Save").click();
      const alert = await until("the editor's refusal", () => {
        const shown = dialog("Edit Host")?.querySelector('[role="alert"]')?.textContent;
        return shown && shown !== lastAlert ? shown : null;
      }).catch((error) => String(error));
      lastAlert = alert;
      await send("main", { kind: `done-${kind}`, alert, editorOpen: dialog("Edit Host") !== null });
    };
    await saveStale("save-after-rename");
    await watch("deleted", () => !card("sync-renamed"));
    await saveStale("save-after-delete");
    await receive("finish");
  } else {
    out.created = await bridge.invoke("create_new_window", {});
    await receive("ready");
    out.windows = (await bridge.invoke("mk_probe_windows", {})).map((w) => w.label);

    const step = async (kind, change, seen) => {
      await change();
      await send("other", { kind, at: Date.now() });
      const answer = await receive(`seen-${kind}`);
      out.steps.push({ step: kind, ...answer });
      return answer;
    };
    // Add through the editor.
    await step("added", async () => {
      button(document, "Add Host").click();
      const editor = await until("the new-host editor", () => dialog("New Host"));
      type("host-label", "sync-added");
      type("host-address", "192.0.2.7");
      type("host-username", "root");
      button(editor, "Save").click();
      await until("the saved host in the store", async () => (await storedHosts()).some((h) => h.label === "sync-added"));
    });
    await send("other", { kind: "open-editor" });
    await receive("editor-open");
    await step("renamed", async () => {
      await editAndSave("sync-added", { "host-label": "sync-renamed" });
      await until("the renamed host in the store", async () => (await storedHosts()).some((h) => h.label === "sync-renamed"));
    });
    await send("other", { kind: "save-after-rename" });
    out.afterRename = await receive("done-save-after-rename");
    out.storedAfterRename = (await storedHosts()).map((h) => h.label);
    await step("deleted", async () => {
      await menuItem("sync-renamed", "Remove");
      await until("the host gone from the store", async () => (await storedHosts()).length === 0);
    });
    await send("other", { kind: "save-after-delete" });
    out.afterDelete = await receive("done-save-after-delete");
    out.storedAfterDelete = (await storedHosts()).map((h) => h.label);
    await send("other", { kind: "finish" });
  }
} catch (error) {
  out.probeFailure = error instanceof Error ? `${error.message}\n${error.stack}` : String(error);
  // The other page must not wait for a step that will not come.
  if (role === "main") await send("other", { kind: "finish" }).catch(() => undefined);
}
return out;
