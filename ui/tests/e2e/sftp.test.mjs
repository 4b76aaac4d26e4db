// The SFTP page against the fake shell: host picker, connecting, the listing with its texts,
// sorting and navigation, retries, downloads with coalesced progress, uploads, Chinese texts
// and the disconnect when the page is left.
import { test } from "node:test";
import assert from "node:assert/strict";
import { sharedAppBrowser } from "../support/harness.mjs";
import { calls, host, openWithStore } from "../support/fake-store.mjs";
import { assertBoxesShown } from "../support/page-checks.mjs";

const shared = sharedAppBrowser();
const MTIME = 1709629622; // 2024-03-05 09:07:02 UTC

/** A remote tree served by the fake shell's SFTP commands (runs in the page). */
function sftpBackEnd(mtime) {
  const shell = window.__fakeShell;
  const file = (name, size, extra = {}) => ({ name, size, mtime, is_dir: false, permissions: "rw-r--r--", owner: "root:root", ...extra });
  const dir = (name) => ({ name, size: 4096, mtime, is_dir: true, permissions: "rwxr-xr-x", owner: "root:root" });
  window.__dirs = {
    ".": [file("big.bin", 1572864), dir("docs"), file("a.txt", 512), file(".profile", 0), file("odd\\na\u0007me", 3)],
    docs: [file("readme.md", 1536), dir("notes")],
    "docs/notes": [file(".only-hidden", 1)],
  };
  shell.handle("sftp_list_dir", ({ path }) => {
    if (path in window.__dirs) return window.__dirs[path];
    throw "No such file: No such file";
  });
  shell.handle("sftp_canonicalize", () => "/home/me");
  shell.handle("register_session_config", () => null);
}

const setup = `(${sftpBackEnd})(${MTIME})`;
const hosts = [host("h1", "web"), host("l1", "shell", { method: "local", port: 0 })];

async function openSftp(options = {}) {
  const opened = await openWithStore(shared, { hosts: options.hosts ?? hosts }, { viewport: options.viewport, before: `${options.before ?? ""};${setup}` });
  await opened.page.locator('[data-sidebar-item="sftp"]').click();
  return opened;
}

async function connect(page, firstRow = "docs") {
  await page.locator('[data-sftp-host="h1"]').click();
  await page.locator("[data-sftp-browser]").waitFor();
  await page.locator(`[data-sftp-row="${firstRow}"]`).waitFor({ timeout: 5000 });
}

const rowNames = (page) => page.locator("[data-sftp-row]").evaluateAll((rows) => rows.map((r) => r.getAttribute("data-sftp-row")));
const cell = (page, row, name) => page.locator(`[data-sftp-row="${row}"] [data-cell="${name}"]`).textContent();

function localTime(seconds) {
  const d = new Date(seconds * 1000);
  const two = (n) => String(n).padStart(2, "0");
  return `${d.getFullYear()}/${d.getMonth() + 1}/${d.getDate()} ${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

test("picker, connect, listing texts, sorting, navigation and the disconnect on leaving", async () => {
  const { context, page, errors } = await openSftp();
  assert.equal(await page.locator("[data-sftp-host]").count(), 1, "local hosts are not offered");
  await connect(page);
  const [config] = await calls(page, "register_session_config");
  const [connectArgs] = await calls(page, "connect_ssh");
  assert.deepEqual(connectArgs.config, config.config);
  const sessionId = config.config.id;

  assert.deepEqual(await rowNames(page), ["docs", "a.txt", "big.bin", "odd\\na\u0007me"]);
  assert.equal(await cell(page, "big.bin", "size"), "1.5 MB");
  assert.equal(await cell(page, "a.txt", "size"), "512 B");
  assert.equal(await cell(page, "docs", "size"), "—");
  assert.equal(await cell(page, "a.txt", "modified"), localTime(MTIME));
  assert.equal(await cell(page, "docs", "permissions"), "rwxr-xr-x");
  assert.equal(await page.locator("[data-sftp-path-bar]").textContent(), "/home/me");
  assert.match(await page.locator("[data-sftp-counter]").textContent(), /^4 items$/);

  // Size, then descending: folders stay first.
  await page.locator('[data-sort-column="size"]').click();
  assert.deepEqual(await rowNames(page), ["docs", "odd\\na\u0007me", "a.txt", "big.bin"]);
  await page.locator('[data-sort-column="size"]').click();
  assert.deepEqual(await rowNames(page), ["docs", "big.bin", "a.txt", "odd\\na\u0007me"]);

  // Hidden files and the filter.
  await page.locator("[data-sftp-hidden]").click();
  assert.ok((await rowNames(page)).includes(".profile"));
  await page.locator("[data-sftp-filter]").fill(" TXT ");
  assert.deepEqual(await rowNames(page), ["a.txt"]);
  await page.locator("[data-sftp-filter]").fill("");
  await page.locator("[data-sftp-hidden]").click();

  // Into docs and docs/notes, then back up with "..".
  await page.locator('[data-sftp-row="docs"]').click();
  await page.locator('[data-sftp-row="readme.md"]').waitFor();
  assert.deepEqual(await rowNames(page), ["..", "notes", "readme.md"]);
  assert.equal(await page.locator("[data-sftp-path-bar]").textContent(), "/home/me/docs");
  await page.locator('[data-sftp-row="notes"]').click();
  await page.waitForFunction(() => document.querySelector("[data-sftp-browser]").dataset.path === "docs/notes");
  await page.locator('[data-sftp-row=".."]').waitFor();
  assert.deepEqual(await rowNames(page), [".."]);
  assert.equal(await page.locator("[data-sftp-empty]").count(), 0, "the .. row keeps the table from being empty");
  await page.locator('[data-sftp-row=".."]').click();
  await page.locator('[data-sftp-row="readme.md"]').waitFor();
  await page.locator('[data-sftp-row=".."]').click();
  await page.locator('[data-sftp-row="big.bin"]').waitFor();
  assert.deepEqual((await calls(page, "sftp_list_dir")).map((a) => a.path), [".", "docs", "docs/notes", "docs", "."]);

  // Leaving the page disconnects the page's session.
  await page.locator('[data-sidebar-item="hosts"]').click();
  await page.waitForFunction(() => window.__fakeShell.callsOf("disconnect_ssh").length > 0);
  assert.deepEqual(await calls(page, "disconnect_ssh"), [{ id: sessionId }]);
  assert.deepEqual(errors, []);
  await context.close();
});

test("a listing that fails with Not connected twice is retried and then shown", async () => {
  const before = `window.__failures = 2;`;
  const { context, page, errors } = await openSftp({ before });
  await page.evaluate(() => {
    const shell = window.__fakeShell;
    shell.handle("sftp_list_dir", ({ path }) => {
      if (window.__failures-- > 0) throw "Not connected";
      return window.__dirs[path];
    });
  });
  await page.locator('[data-sftp-host="h1"]').click();
  await page.locator('[data-sftp-row="docs"]').waitFor({ timeout: 8000 });
  assert.equal((await calls(page, "sftp_list_dir")).length, 3);
  assert.equal(await page.locator("[data-sftp-not-connected]").count(), 0);
  assert.equal(await page.locator("[data-sftp-error]").count(), 0);
  assert.deepEqual(errors, []);
  await context.close();
});

test("downloads: clean save name, coalesced progress, saving then completed; upload errors stay", async () => {
  const { context, page, errors } = await openSftp();
  await connect(page);
  const sessionId = (await calls(page, "connect_ssh"))[0].config.id;

  await page.evaluate(() => {
    window.__fakeShell.hold("sftp_download");
    window.__fakeShell.queueSave("/tmp/saved.bin");
  });
  await page.locator('[data-sftp-row="big.bin"]').click();
  await page.locator("[data-sftp-download]").click();
  const row = page.locator('[data-transfer-row="xfer-download-big.bin"]');
  await row.waitFor();
  assert.deepEqual((await calls(page, "sftp_download"))[0], { id: sessionId, remotePath: "big.bin", localPath: "/tmp/saved.bin" });

  // A burst of chunk events: nothing at once, the latest one 180 ms later.
  await page.evaluate((sid) => {
    for (let i = 1; i <= 24; i++) {
      window.__fakeShell.emit("sftp_transfer_progress", {
        sessionId: sid, type: "download", fileName: "big.bin", transferredBytes: i * 65536, totalBytes: 1572864, done: false,
      });
    }
    window.__fakeShell.emit("sftp_transfer_progress", {
      sessionId: "someone-else", type: "download", fileName: "big.bin", transferredBytes: 1, totalBytes: 1, done: true,
    });
  }, sessionId);
  assert.equal(await row.locator("[data-transfer-sizes]").textContent(), "0 B / 1.5 MB");
  await page.waitForFunction(() => document.querySelector('[data-transfer-row="xfer-download-big.bin"] [data-transfer-sizes]').textContent === "1.5 MB / 1.5 MB");
  assert.equal(await row.getAttribute("data-phase"), "active");
  await page.evaluate((sid) => {
    window.__fakeShell.emit("sftp_transfer_progress", {
      sessionId: sid, type: "download", fileName: "big.bin", transferredBytes: 1572864, totalBytes: 1572864, done: true,
    });
  }, sessionId);
  await page.waitForFunction(() => document.querySelector('[data-transfer-row="xfer-download-big.bin"]').dataset.phase === "saving");
  await page.evaluate(() => window.__fakeShell.release("sftp_download", { value: { filename: "big.bin" } }));
  await page.waitForFunction(() => document.querySelector('[data-transfer-row="xfer-download-big.bin"]').dataset.phase === "done");

  // A remote name with a separator and a control character: the save dialog gets a clean name.
  await page.evaluate(() => window.__fakeShell.queueSave(null));
  await page.locator('[data-sftp-row="odd\\\\na\u0007me"]').dblclick();
  await page.waitForFunction(() => window.__fakeShell.callsOf("plugin:dialog|save").length === 2);
  const saves = await calls(page, "plugin:dialog|save");
  assert.equal(saves[1].options.defaultPath, "name");

  // Uploads: the failure of one file stays visible after the listing that follows the batch.
  await page.evaluate(() => {
    window.__fakeShell.queueOpen(["/local/one.txt", "C:\\local\\two.txt"]);
    window.__fakeShell.handle("sftp_upload_from_path", ({ localPath }) => {
      if (localPath.endsWith("one.txt")) throw "Permission denied: denied";
      return null;
    });
  });
  const listings = (await calls(page, "sftp_list_dir")).length;
  await page.locator("[data-sftp-upload]").click();
  await page.waitForFunction((n) => window.__fakeShell.callsOf("sftp_list_dir").length > n, listings);
  await page.locator('[data-sftp-row="docs"]').waitFor();
  assert.deepEqual(
    (await calls(page, "sftp_upload_from_path")).map((a) => a.remotePath),
    ["one.txt", "two.txt"],
  );
  assert.equal(await page.locator("[data-sftp-error]").textContent(), "Error: Permission denied: denied");
  assert.deepEqual(errors, []);
  await context.close();
});

test("a server without SFTP: its refusal is worded in the page's language", async () => {
  const cases = [
    ["en", "Error: The server refused SFTP: it offers no SFTP subsystem."],
    ["zh", "错误: 服务器拒绝了 SFTP：它未提供 SFTP 子系统。"],
  ];
  for (const [language, line] of cases) {
    const { context, page, errors } = await openSftp({ before: `localStorage.setItem("language", "${language}");` });
    await page.evaluate(() =>
      window.__fakeShell.handle("sftp_list_dir", () => {
        throw "The server refused the SFTP subsystem";
      }),
    );
    await page.locator('[data-sftp-host="h1"]').click();
    await page.locator("[data-sftp-error]").waitFor();
    assert.equal(await page.locator("[data-sftp-error]").textContent(), line, language);
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test("Chinese texts, and no SSH hosts", async () => {
  const zh = `localStorage.setItem("language", "zh");`;
  let opened = await openSftp({ before: zh, hosts: [host("l1", "shell", { method: "local" })] });
  assert.match(await opened.page.locator("[data-sftp-no-hosts]").textContent(), /没有 SSH 主机/);
  await opened.context.close();

  opened = await openSftp({ before: zh });
  await connect(opened.page);
  const headers = await opened.page.locator("[data-sort-column]").allTextContents();
  assert.deepEqual(headers.slice(0, 2), ["名称", "大小"]);
  await opened.page.locator('[data-sftp-row="docs"]').click();
  await opened.page.locator('[data-sftp-row="notes"]').click();
  await opened.page.locator('[data-sftp-row=".."]').waitFor();
  assert.deepEqual(opened.errors, []);
  await opened.context.close();
});

test("an unknown host key: the question names the key type in both languages; Add and continue opens the browser", async () => {
  const fingerprint = "SHA256:q1w2e3r4t5y6u7i8o9p0a1s2d3f4g5h6j7k8l9z0x1c";
  const cases = [
    ["en", "ED25519", "ED25519 fingerprint is:", "Add and continue"],
    ["zh", "RSA", "RSA 指纹为：", "添加并继续"],
  ];
  for (const [language, keyType, label, addAndContinue] of cases) {
    const { context, page, errors } = await openSftp({ before: `localStorage.setItem("language", "${language}");` });
    await page.evaluate((answer) => {
      window.__fakeShell.handle("connect_ssh", () => answer);
      window.__fakeShell.handle("confirm_connection", () => "connected");
    }, `verification_needed:${fingerprint} ${keyType}`);
    await page.locator('[data-sftp-host="h1"]').click();
    const screen = page.getByRole("dialog");
    await screen.locator("[data-fingerprint]").waitFor();
    assert.equal(await screen.locator("[data-fingerprint-label]").textContent(), label, language);
    assert.equal(await screen.locator("[data-fingerprint]").textContent(), fingerprint, language);
    await screen.getByRole("button", { name: addAndContinue }).click();
    await page.locator('[data-sftp-row="docs"]').waitFor({ timeout: 5000 });
    const id = (await calls(page, "connect_ssh"))[0].config.id;
    assert.deepEqual(await calls(page, "confirm_connection"), [{ id, addToKnownHosts: true }]);
    assert.deepEqual(errors, []);
    await context.close();
  }
});

/** Replaces the login folder's listing with `n` entries: dir-0..dir-9, then files, listed out of order. */
async function bigFolder(page, n) {
  await page.evaluate((n) => {
    const entries = [];
    for (let i = 0; i < n; i++) {
      const k = (i * 7919) % n; // a permutation of 0..n-1, so the listing is not in table order
      entries.push(
        k < 10
          ? { name: `dir-${k}`, size: 4096, mtime: 1700000000, is_dir: true, permissions: "rwxr-xr-x", owner: "root:root" }
          : { name: `file-${String(k - 10).padStart(6, "0")}.bin`, size: k, mtime: 1700000000 + k, is_dir: false, permissions: "rw-r--r--", owner: "me:staff" },
      );
    }
    window.__dirs["."] = entries;
  }, n);
}

const scrollTable = (page, to) =>
  page.locator("[data-sftp-table]").evaluate((el, to) => {
    el.scrollTop = to === "end" ? el.scrollHeight : to;
  }, to);

test("a folder of 100,000 entries: both ends reachable, filter, selection and double-click on the right rows", async () => {
  const n = 100000;
  const last = `file-${String(n - 11).padStart(6, "0")}.bin`;
  const { context, page, errors } = await openSftp();
  await bigFolder(page, n);
  await connect(page, "dir-0");
  const drawn = await rowNames(page);
  assert.equal(drawn[0], "dir-0");
  assert.deepEqual(drawn.slice(9, 12), ["dir-9", "file-000000.bin", "file-000001.bin"]);
  assert.ok(drawn.length < 100, `only the rows in view are drawn (${drawn.length})`);
  assert.match(await page.locator("[data-sftp-counter]").textContent(), /^100000 items$/);

  await scrollTable(page, "end");
  await page.locator(`[data-sftp-row="${last}"]`).waitFor();
  assert.equal((await rowNames(page)).at(-1), last);

  // The filter finds entries near the end; selection by click, Shift range and Ctrl.
  await page.locator("[data-sftp-filter]").fill("file-09998");
  assert.deepEqual(await rowNames(page), Array.from({ length: 10 }, (_, i) => `file-09998${i}.bin`));
  await page.locator('[data-sftp-row="file-099981.bin"]').click();
  await page.locator('[data-sftp-row="file-099984.bin"]').click({ modifiers: ["Shift"] });
  await page.locator('[data-sftp-row="file-099986.bin"]').click({ modifiers: ["Control"] });
  const selected = () => page.locator("[data-sftp-row][data-selected]").evaluateAll((rows) => rows.map((r) => r.dataset.sftpRow));
  assert.deepEqual(await selected(), ["file-099981.bin", "file-099982.bin", "file-099983.bin", "file-099984.bin", "file-099986.bin"]);
  assert.match(await page.locator("[data-sftp-counter]").textContent(), /^10 items, 5 selected$/);

  // Back to the whole folder: the selection is kept by name, and a double-click far down
  // downloads the row that was double-clicked.
  await page.locator("[data-sftp-filter]").fill("");
  await scrollTable(page, "end");
  await page.locator('[data-sftp-row="file-099984.bin"][data-selected]').waitFor();
  await page.evaluate(() => window.__fakeShell.queueSave("/tmp/near-end.bin"));
  await page.locator('[data-sftp-row="file-099988.bin"]').dblclick();
  await page.waitForFunction(() => window.__fakeShell.callsOf("sftp_download").length === 1);
  assert.equal((await calls(page, "plugin:dialog|save"))[0].options.defaultPath, "file-099988.bin");
  assert.deepEqual((await calls(page, "sftp_download"))[0].remotePath, "file-099988.bin");
  assert.deepEqual(errors, []);
  await context.close();
});

for (const language of ["en", "zh"]) {
  test(`at 800×520 (${language}) the browser fits the window, its columns stay on one line and the error line stays in view`, async () => {
    const { context, page, errors } = await openSftp({
      viewport: { width: 800, height: 520 },
      before: `localStorage.setItem("language", "${language}");`,
    });
    await bigFolder(page, 300);
    await page.evaluate(() => window.__fakeShell.handle("sftp_download", () => Promise.reject("Permission denied: /srv/file")));
    await connect(page, "dir-0");
    await scrollTable(page, "end");
    await page.evaluate(() => window.__fakeShell.queueSave("/tmp/x.bin"));
    await page.locator('[data-sftp-row="file-000289.bin"]').dblclick();
    await page.locator("[data-sftp-error]").waitFor();

    // The browser fits the window and the page itself never scrolls sideways; the table does.
    const layout = await page.evaluate(() => {
      const error = document.querySelector("[data-sftp-error]");
      const e = error.getBoundingClientRect();
      const atError = document.elementFromPoint(e.left + 5, e.top + e.height / 2);
      return {
        browser: document.querySelector("[data-sftp-browser]").getBoundingClientRect().toJSON(),
        pageScrollWidth: document.scrollingElement.scrollWidth,
        errorOnTop: error.contains(atError),
      };
    });
    assert.ok(layout.browser.right <= 800 && layout.browser.bottom <= 520, JSON.stringify(layout.browser));
    assert.ok(layout.pageScrollWidth <= 800, "the page itself does not scroll sideways");
    assert.ok(layout.errorOnTop, "the error line is above the table, not under it");
    await assertBoxesShown(page, "[data-sftp-error]", { maxLines: 2 });
    // Every column of a row on one line and whole: the left ones as the table opens, the
    // right ones once it is scrolled sideways.
    const cells = (names) => names.map((name) => `[data-sftp-row="file-000289.bin"] [data-cell="${name}"]`).join(", ");
    await assertBoxesShown(page, cells(["size", "modified"]), { within: "[data-sftp-table]", maxLines: 1, across: true });
    await page.locator("[data-sftp-table]").evaluate((el) => (el.scrollLeft = el.scrollWidth));
    await assertBoxesShown(page, cells(["permissions", "owner"]), { within: "[data-sftp-table]", maxLines: 1, across: true });
    assert.deepEqual(errors, []);
    await context.close();
  });
}
