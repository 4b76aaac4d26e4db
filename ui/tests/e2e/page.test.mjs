// The built page: entry document, splash hand-over and page-wide guards.
import { test } from "node:test";
import assert from "node:assert/strict";
import { sharedAppBrowser, openPage } from "../support/harness.mjs";

const shared = sharedAppBrowser();

function splashState(page) {
  return page.evaluate(() => {
    const splash = document.getElementById("app-splash");
    if (!splash) return "removed";
    return splash.classList.contains("hidden") ? "hidden" : "shown";
  });
}

test("the splash shows the logo, fades once the page has mounted, then leaves the document", async () => {
  // The page starts on a paused fake clock, so the splash stays until the test moves time.
  const start = new Date("2030-01-01T00:00:00Z");
  const { context, page, errors } = await openPage(shared.browser, shared.server.url, {
    beforeGoto: async (p) => {
      await p.clock.install({ time: start });
      await p.clock.pauseAt(new Date(start.getTime() + 1000));
    },
  });
  await page.waitForFunction(() => document.getElementById("root").childElementCount > 0);

  assert.equal(await page.title(), "Mirelkovan");
  const splash = await page.evaluate(() => {
    const logo = document.querySelector("#app-splash img");
    return {
      logo: logo.getAttribute("src"),
      alt: logo.alt,
      loaded: logo.complete && logo.naturalWidth === 512,
      text: document.querySelector("#app-splash").textContent.trim(),
      icon: document.querySelector('link[rel="icon"]').getAttribute("href"),
      zIndex: getComputedStyle(document.getElementById("app-splash")).zIndex,
    };
  });
  assert.deepEqual(splash, {
    logo: "/app-icon.png",
    alt: "Mirelkovan",
    loaded: true,
    text: "Mirelkovan",
    icon: "/app-icon.png",
    zIndex: "9999",
  });
  // CSS animations run on their own clock: let the fade-in finish for the picture.
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((a) => a.animationName === "splash-fade-in")
        .map((a) => a.finished),
    ),
  );
  await page.screenshot({ path: process.env.SPLASH_SCREENSHOT ?? "/tmp/mirelkovan-splash.png" });

  // Step the paused clock and record each state the splash passes through.
  const seen = [await splashState(page)];
  for (let step = 0; step < 40 && seen.at(-1) !== "removed"; step++) {
    await page.clock.runFor(100);
    const state = await splashState(page);
    if (state !== seen.at(-1)) seen.push(state);
  }
  assert.deepEqual(seen, ["shown", "hidden", "removed"]);
  assert.deepEqual(errors, []);
  await context.close();
});

test("a hidden splash is transparent to the pointer and keeps its fade", async () => {
  const { context, page } = await openPage(shared.browser, shared.server.url);
  const style = await page.evaluate(() => {
    const splash = document.getElementById("app-splash") ?? document.body.appendChild(document.createElement("div"));
    splash.id = "app-splash";
    splash.classList.add("hidden");
    const computed = getComputedStyle(splash);
    return { display: computed.display, pointerEvents: computed.pointerEvents, transition: computed.transition };
  });
  assert.notEqual(style.display, "none");
  assert.equal(style.pointerEvents, "none");
  assert.match(style.transition, /opacity 0\.5s ease-out/);
  await context.close();
});

test("text selection cannot start inside data-no-select elements", async () => {
  const { context, page } = await openPage(shared.browser, shared.server.url);
  await page.waitForFunction(() => document.getElementById("root").childElementCount > 0);
  const result = await page.evaluate(() => {
    document.body.insertAdjacentHTML(
      "beforeend",
      '<div data-no-select><span id="inside">tab</span></div><p id="outside">free text</p>',
    );
    const fire = (node) => {
      const event = new Event("selectstart", { bubbles: true, cancelable: true });
      node.dispatchEvent(event);
      return event.defaultPrevented;
    };
    return {
      inside: fire(document.getElementById("inside")),
      insideText: fire(document.getElementById("inside").firstChild),
      outside: fire(document.getElementById("outside")),
    };
  });
  assert.deepEqual(result, { inside: true, insideText: true, outside: false });
  await context.close();
});

test("the page's style sheet carries the terminal font and the selection rules", async () => {
  const { context, page } = await openPage(shared.browser, shared.server.url);
  const result = await page.evaluate(async () => {
    document.body.insertAdjacentHTML(
      "beforeend",
      '<div class="terminal-container"><div id="cell">x</div><input id="field"></div><div id="grid" class="dot-grid"></div>',
    );
    await document.fonts.load('14px "JetBrainsMono Nerd Font"');
    return {
      fontLoaded: document.fonts.check('14px "JetBrainsMono Nerd Font"'),
      cell: getComputedStyle(document.getElementById("cell")).userSelect,
      grid: getComputedStyle(document.getElementById("grid")).backgroundSize,
      body: getComputedStyle(document.body).color,
    };
  });
  assert.deepEqual(result, { fontLoaded: true, cell: "none", grid: "20px 20px", body: "rgb(205, 214, 244)" });
  await context.close();
});
