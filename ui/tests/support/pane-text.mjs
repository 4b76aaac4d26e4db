// The text of a terminal pane as the user would copy it, for page tests. The test's
// browser context needs the clipboard permissions (grantPermissions clipboard-read/write).
import assert from "node:assert/strict";

/**
 * The whole buffer of a pane as the user would copy it: select all with the
 * terminal's key, then the copy-on-select of a mouse-up puts it on the clipboard.
 */
export async function paneText(page, paneId) {
  await page.locator(`[data-pane-id="${paneId}"] .xterm-helper-textarea`).focus();
  await page.keyboard.press("Control+Shift+A");
  await page.evaluate(async (id) => {
    await navigator.clipboard.writeText("");
    document.querySelector(`[data-pane-id="${id}"] [data-terminal-host]`).dispatchEvent(new MouseEvent("mouseup"));
  }, paneId);
  let text = "";
  for (let i = 0; i < 50 && !text; i++) text = await page.evaluate(() => navigator.clipboard.readText());
  return text;
}

export async function waitForPaneText(page, paneId, fragment) {
  let text = "";
  for (let i = 0; i < 40; i++) {
    text = await paneText(page, paneId);
    if (text.includes(fragment)) return text;
    await page.waitForTimeout(50);
  }
  assert.fail(`pane ${paneId} never showed ${JSON.stringify(fragment)}; it holds:\n${text}`);
}
