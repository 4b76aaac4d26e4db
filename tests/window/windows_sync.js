// Two windows over one local storage, run by run.sh as the probe script of its own session (see
// probe.js for how it runs). The main window opens a second one, switches to Chinese and adds a
// snippet; the second window must show both, then adds a snippet of its own, which must keep the
// first one's. The page is driven through its own elements; the windows tell each other their
// steps through storage keys of their own. windows_sync.py judges the reports.
const out = { label, phase, events: [] };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function until(what, test, timeoutMs = 20000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = test();
    if (value) return value;
    if (Date.now() > end) throw new Error("timed out waiting for " + what);
    await sleep(50);
  }
}
const $ = (selector) => document.querySelector(selector);
// Typed text as React sees it: the element's own value setter, then an input event.
function fill(selector, text) {
  const el = $(selector);
  const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, "value").set.call(el, text);
  el.dispatchEvent(new Event("input", { bubbles: true }));
}
async function addSnippet(name, code) {
  $('[data-sidebar-item="snippets"]').click();
  (await until("the new-snippet button", () => $("[data-snippets-new]"))).click();
  await until("the snippet editor", () => $("[data-snippet-name]"));
  fill("[data-snippet-name]", name);
  fill("[data-snippet-code]", code);
  await until("the typed snippet", () => $("[data-snippet-code]").value === code);
  $("[data-snippet-save]").click();
}
const snippetRows = () => [...document.querySelectorAll("[data-snippet-row]")].map((r) => r.textContent);
const shows = (name) => snippetRows().some((text) => text.includes(name));
const storedSnippets = () => JSON.parse(localStorage.getItem("mirelkovan_snippets") ?? "[]").map((s) => s.name);
const settingsText = () => $('[data-sidebar-item="settings"]')?.textContent;

window.addEventListener("storage", (e) => out.events.push(e.key));
try {
  await until("the page", () => $("[data-sidebar-item]") && !document.getElementById("app-splash"));
  if (label === "main") {
    localStorage.removeItem("mk-sync-step");
    out.created = await window.__MIRELKOVAN_INTERNALS__.invoke("create_new_window", {});
    await until("the second window", () => localStorage.getItem("mk-sync-step") === "ready", 30000);
    $('[data-sidebar-item="settings"]').click();
    const buttons = () => [...document.querySelectorAll("button")];
    (await until("the language buttons", () => buttons().find((b) => b.textContent === "中文"))).click();
    await until("Chinese texts", () => settingsText() === "设置");
    await addSnippet("from-main", "echo main");
    await until("the main window's snippet", () => shows("from-main"));
    localStorage.setItem("mk-sync-step", "main-done");
    await until("the second window's step", () => localStorage.getItem("mk-sync-step") === "second-done", 60000);
    out.sawSecondSnippet = await until("the second window's snippet", () => shows("from-second"), 10000).catch(() => false);
    out.rows = snippetRows();
    out.stored = storedSnippets();
    out.windows = ["main", "second"];
  } else {
    $('[data-sidebar-item="snippets"]').click();
    localStorage.setItem("mk-sync-step", "ready");
    await until("the main window's step", () => localStorage.getItem("mk-sync-step") === "main-done", 30000);
    // What the main window did reaches this page by itself: no reload, no click.
    out.language = await until("Chinese texts", () => settingsText() === "设置" && "zh", 10000).catch(() => settingsText());
    out.sawMainSnippet = await until("the main window's snippet", () => shows("from-main"), 10000).catch(() => false);
    await addSnippet("from-second", "echo second");
    await until("this window's snippet", () => shows("from-second"));
    out.rows = snippetRows();
    out.stored = storedSnippets();
    localStorage.setItem("mk-sync-step", "second-done");
  }
} catch (error) {
  out.probeFailure = `${error}\n${error?.stack ?? ""}`;
}
return out;
