// Two windows over one local storage (two pages of one browser context, as the app's windows
// share one website data store): what one changes reaches the other by its "storage" event,
// no window writes a stale list over a newer one, and their terminal sessions never share an id.
import { test } from "node:test";
import assert from "node:assert/strict";
import { sharedAppBrowser } from "../support/harness.mjs";
import { calls, host, openWithStore } from "../support/fake-store.mjs";

const shared = sharedAppBrowser();
const hosts = [host("h1", "web")];

async function twoWindows(options = {}) {
  const first = await openWithStore(shared, { hosts }, options);
  const second = await openWithStore(shared, { hosts }, { ...options, context: first.context });
  const errors = () => [...first.errors, ...second.errors];
  return { a: first.page, b: second.page, context: first.context, errors };
}

/** The window the user acts in comes to the front (a page in the background draws no frames, so clicks wait). */
async function chooseItem(page, item) {
  await page.bringToFront();
  if ((await page.locator("aside").count()) === 0) await page.getByRole("button", { name: "Toggle Left Sidebar" }).click();
  await page.locator(`[data-sidebar-item="${item}"]`).click();
}

const stored = (page, key) => page.evaluate((k) => localStorage.getItem(k), key);
const storedList = async (page, key) => JSON.parse((await stored(page, key)) ?? "[]");
/** What another window wrote that this one has not heard of yet: a write of its own page sends it no event. */
const writeUnheard = (page, key, list) => page.evaluate(([k, v]) => localStorage.setItem(k, JSON.stringify(v)), [key, list]);

test("language, theme, font size and scroll-back chosen in one window reach the other", async () => {
  const { a, b, context, errors } = await twoWindows();
  await b.dblclick('[data-host-id="h1"]');
  await b.locator("[data-pane-id]").first().waitFor();
  await b.getByRole("button", { name: "Toggle Left Sidebar" }).click();
  await chooseItem(a, "settings");

  await a.getByRole("button", { name: "中文" }).click();
  await b.waitForFunction(() => document.querySelector('[data-sidebar-item="settings"]')?.textContent === "设置");

  await a.locator('[data-theme-card="Dracula"]').click();
  // Dracula's background, #282a36, in the other window's open pane.
  await b.waitForFunction(() => getComputedStyle(document.querySelector("[data-pane-id]")).backgroundColor === "rgb(40, 42, 54)");

  await a.evaluate(() => localStorage.setItem("terminalFontSize", "20"));
  const fontSize = () => document.querySelector("[data-pane-id] .xterm-width-cache-measure-container")?.style.fontSize;
  await b.waitForFunction(`(${fontSize})() === "20px"`);

  // The field as the other window left it, an empty one too (not read as 2000 and written back).
  await chooseItem(b, "settings");
  for (const value of ["5000", ""]) {
    await a.locator("#scrollback-lines").fill(value);
    await b.waitForFunction((v) => document.querySelector("#scrollback-lines").value === v, value);
    assert.equal(await stored(a, "terminalScrollback"), value);
  }
  assert.equal(await stored(b, "language"), "zh");
  assert.equal(await b.locator("[data-current-theme]").textContent(), "Dracula");
  assert.deepEqual(errors(), []);
  await context.close();
});

test("snippets, skills and hidden skills: each window shows the other's, and a save keeps what it had not heard of", async () => {
  const { a, b, context, errors } = await twoWindows();
  const addSnippet = async (page, name, code) => {
    await page.bringToFront();
    await page.locator("[data-snippets-new]").click();
    await page.locator("[data-snippet-name]").fill(name);
    await page.locator("[data-snippet-code]").fill(code);
    await page.locator("[data-snippet-save]").click();
  };
  const snippetNames = async (page) => (await storedList(page, "mirelkovan_snippets")).map((s) => s.name);
  const rowsShown = (page, selector, count) =>
    page.waitForFunction(([s, n]) => document.querySelectorAll(s).length === n, [selector, count]);

  await chooseItem(a, "snippets");
  await chooseItem(b, "snippets");
  await addSnippet(a, "Ports", "ss -tlnp");
  await rowsShown(b, "[data-snippet-row]", 1);
  await addSnippet(b, "Disk", "df -h");
  await rowsShown(a, "[data-snippet-row]", 2);
  assert.deepEqual(await snippetNames(a), ["Ports", "Disk"]);

  // A write whose event has not reached this window yet; its next save keeps it.
  const late = { id: "late", name: "Late", code: "uptime", tags: [] };
  await writeUnheard(b, "mirelkovan_snippets", [...(await storedList(b, "mirelkovan_snippets")), late]);
  await addSnippet(b, "Memory", "free -m");
  assert.deepEqual(await snippetNames(b), ["Ports", "Disk", "Late", "Memory"]);
  await rowsShown(a, "[data-snippet-row]", 4);
  await rowsShown(b, "[data-snippet-row]", 4);

  await chooseItem(b, "skills");
  await chooseItem(a, "skills");
  await a.locator("[data-skills-new]").click();
  await a.locator("[data-skill-name]").fill("Mine");
  await a.locator("[data-skill-prompt]").fill("Explain {{selection}}");
  await a.locator("[data-skill-save]").click();
  const [mine] = await storedList(a, "mirelkovan_skills");
  await b.locator(`[data-skill-row="${mine.id}"]`).waitFor();

  const lateSkill = { id: "skill-late", name: "Late", prompt: "{{cwd}}", resultAction: "show", tags: [] };
  await writeUnheard(b, "mirelkovan_skills", [mine, lateSkill]);
  await b.bringToFront();
  await b.locator(`[data-skill-row="${mine.id}"]`).click();
  await b.locator("[data-skill-delete]").click();
  assert.deepEqual((await storedList(b, "mirelkovan_skills")).map((s) => s.id), ["skill-late"]);
  await a.waitForFunction((id) => !document.querySelector(`[data-skill-row="${id}"]`), mine.id);
  await a.locator('[data-skill-row="skill-late"]').waitFor();

  await a.bringToFront();
  await a.locator('[data-skill-row="builtin:翻译"]').hover();
  await a.locator('[data-skill-hide="builtin:翻译"]').click();
  await b.bringToFront();
  await b.locator("[data-hidden-skills-toggle]").click();
  await b.locator('[data-skill-unhide="builtin:翻译"]').waitFor();
  assert.deepEqual(errors(), []);
  await context.close();
});

test("tabs opened in two windows in the same millisecond have sessions of their own", async () => {
  const sameTime = (page) => page.clock.setFixedTime(new Date("2025-01-02T03:04:05.678Z"));
  const { a, b, context, errors } = await twoWindows({ beforeGoto: sameTime });
  const sessionIds = [];
  for (const page of [a, b]) {
    await page.dblclick('[data-host-id="h1"]');
    await page.waitForFunction(() => window.__fakeShell.callsOf("connect_ssh").length === 1);
    const [{ config }] = await calls(page, "connect_ssh");
    assert.equal(await page.locator("[data-pane-id]").getAttribute("data-pane-id"), config.id);
    sessionIds.push(config.id);
  }
  assert.notEqual(sessionIds[0], sessionIds[1]);
  for (const id of sessionIds) assert.match(id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  assert.deepEqual(errors(), []);
  await context.close();
});
