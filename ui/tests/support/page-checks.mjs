// Checks of what the user sees and can reach, shared by page tests: the keyboard focus
// held by a dialog, and boxes that stay inside the window.
import assert from "node:assert/strict";

const focusInside = (page, selector) =>
  page.evaluate((s) => !!document.querySelector(s)?.contains(document.activeElement), selector);

/**
 * The dialog `selector` holds the keyboard: it has the focus, and `presses` Tabs (then as
 * many Shift+Tabs) never move it out.
 */
export async function assertFocusTrail(page, selector, presses = 8) {
  await page.waitForFunction((s) => document.querySelector(s)?.contains(document.activeElement), selector);
  for (const key of [...Array(presses).fill("Tab"), ...Array(presses).fill("Shift+Tab")]) {
    await page.keyboard.press(key);
    assert.ok(await focusInside(page, selector), `the focus stays in ${selector} after ${key}`);
  }
}

/**
 * Every element matching `selector` lies inside the window (only across it with `across`,
 * for content further down a scrolling panel) and inside `within` when given, and shows
 * its whole text on at most `maxLines` lines of its line height (a text cut at its edge
 * counts as not shown).
 */
export async function assertBoxesShown(page, selector, { within, maxLines = 2, across = false } = {}) {
  const faults = await page.evaluate(
    ([s, w, lines, acrossOnly]) => {
      const frame = w ? document.querySelector(w).getBoundingClientRect() : null;
      const out = [];
      for (const el of document.querySelectorAll(s)) {
        const box = el.getBoundingClientRect();
        const name = `${el.tagName} "${el.textContent.slice(0, 30)}"`;
        const outside = (f) =>
          box.left < f.left - 0.5 || box.right > f.right + 0.5 || (!acrossOnly && (box.top < f.top - 0.5 || box.bottom > f.bottom + 0.5));
        if (outside({ left: 0, top: 0, right: innerWidth, bottom: innerHeight })) out.push(`${name} leaves the window`);
        if (frame && outside(frame)) out.push(`${name} leaves ${w}`);
        if (el.scrollWidth > el.clientWidth + 1) out.push(`${name} is cut`);
        const style = getComputedStyle(el);
        const lineHeight = parseFloat(style.lineHeight);
        const frameHeight = ["paddingTop", "paddingBottom", "borderTopWidth", "borderBottomWidth"].reduce((sum, side) => sum + parseFloat(style[side]), 0);
        const textHeight = box.height - frameHeight;
        if (textHeight > lineHeight * lines + 1) out.push(`${name} takes ${Math.round(textHeight / lineHeight)} lines`);
      }
      return out;
    },
    [selector, within ?? null, maxLines, across],
  );
  assert.deepEqual(faults, []);
}
