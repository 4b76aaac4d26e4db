// The page bridge (src/lib/bridge.ts) over the real bridge script and the fake shell, in a blank
// page: the app itself would make its start-up calls before the test's own.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { serveDist, launchChromium, openPage, compiledModule, SHIM_PATH } from "../support/harness.mjs";

let server;
let browser;

before(async () => {
  server = await serveDist({
    extra: {
      "/__test__/blank.html": {
        type: "text/html; charset=utf-8",
        body: '<!doctype html><html><head><meta charset="utf-8"><title>bridge</title></head><body></body></html>',
      },
      "/__test__/bridge.js": await compiledModule("src/lib/bridge.ts"),
    },
  });
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

async function bridgePage() {
  const opened = await openPage(browser, server.url + "__test__/blank.html");
  await opened.page.evaluate(async () => {
    window.bridge = await import("/__test__/bridge.js");
  });
  return opened;
}

test("replies and events reach the page in the order they were sent", async () => {
  const { context, page } = await bridgePage();
  await page.evaluate(async () => {
    const { invoke, listen } = window.bridge;
    window.log = [];
    await listen("tick", (message) => window.log.push("event:" + message.payload));
    __fakeShell.hold("slow");
    // Each continuation goes through an extra await, as page code usually does.
    const settle = async (n) => window.log.push(`reply${n}:` + (await invoke("slow", { n })));
    window.done = Promise.all([settle(1), settle(2)]);
  });
  await page.waitForFunction(() => __fakeShell.heldCount("slow") === 2);
  // All of these leave in one batch.
  await page.evaluate(() => {
    const calls = __fakeShell.callsOf("slow");
    __fakeShell.release("slow", { value: "one:" + calls[0].args.n });
    __fakeShell.emit("tick", "a");
    __fakeShell.emit("tick", "b");
    __fakeShell.release("slow", { value: "two:" + calls[1].args.n });
    __fakeShell.emit("tick", "c");
  });
  const log = await page.evaluate(async () => {
    await window.done;
    await new Promise((resolve) => setTimeout(resolve, 50));
    return window.log;
  });
  assert.deepEqual(log, ["reply1:one:1", "event:a", "event:b", "reply2:two:2", "event:c"]);
  await context.close();
});

test("failed commands reject with the plain error text", async () => {
  const { context, page } = await bridgePage();
  const outcomes = await page.evaluate(async () => {
    __fakeShell.handle("throws_text", () => {
      throw "Not connected";
    });
    __fakeShell.handle("throws_error", () => {
      throw new Error("Permission denied (os error 13)");
    });
    __fakeShell.handle("rejects_later", () => Promise.reject("Connection timed out"));
    const run = async (cmd, args) => {
      try {
        return { resolved: await window.bridge.invoke(cmd, args) };
      } catch (error) {
        return { type: typeof error, text: String(error) };
      }
    };
    return {
      text: await run("throws_text"),
      error: await run("throws_error"),
      later: await run("rejects_later"),
      unknown: await run("no_such_command"),
      badEvent: await run("plugin:event|listen", { event: "bad name!", target: { kind: "Any" }, handler: 1 }),
    };
  });
  assert.deepEqual(outcomes.text, { type: "string", text: "Not connected" });
  assert.deepEqual(outcomes.error, { type: "string", text: "Permission denied (os error 13)" });
  assert.deepEqual(outcomes.later, { type: "string", text: "Connection timed out" });
  assert.deepEqual(outcomes.unknown, { type: "string", text: "Command no_such_command not found" });
  assert.equal(outcomes.badEvent.type, "string");
  await context.close();
});

test("arguments travel as JSON, byte payloads as the raw marker, results come back whole", async () => {
  const { context, page } = await bridgePage();
  const result = await page.evaluate(async () => {
    __fakeShell.handle("echo", (args) => ({ got: args }));
    const echoed = await window.bridge.invoke("echo", { hostId: "h-1", nested: { port: 22, list: [1, "x"] } });
    const noArgs = await window.bridge.invoke("get_local_os_id");
    __fakeShell.handle("upload_bytes", () => null);
    const nothing = await window.__MIRELKOVAN_INTERNALS__.invoke("upload_bytes", new Uint8Array([1, 2, 3]));
    return { echoed, noArgs, nothing, calls: __fakeShell.calls.map(({ cmd, args, bytes }) => ({ cmd, args, bytes })) };
  });
  assert.deepEqual(result.echoed, { got: { hostId: "h-1", nested: { port: 22, list: [1, "x"] } } });
  assert.equal(result.noArgs, "linux");
  assert.equal(result.nothing, null);
  assert.deepEqual(result.calls.at(-1), { cmd: "upload_bytes", args: undefined, bytes: true });
  assert.deepEqual(result.calls[1], { cmd: "get_local_os_id", args: {}, bytes: false });
  await context.close();
});

test("unlisten stops the handler, also for events already on their way", async () => {
  const { context, page } = await bridgePage();
  const result = await page.evaluate(async () => {
    const received = [];
    const unlisten = await window.bridge.listen("ssh_data_p1", (message) => received.push(message));
    const [listener] = __fakeShell.listeners();
    __fakeShell.emit("ssh_data_p1", "hello");
    __fakeShell.emit("ssh_data_other", "not for us");
    await new Promise((resolve) => setTimeout(resolve, 50));
    const beforeUnlisten = received.slice();

    await unlisten();
    // An event the native side sent before it saw the unlisten.
    __fakeShell.deliver([
      { t: "event", handler: listener.handler, event: "ssh_data_p1", eventId: listener.eventId, payload: "late" },
    ]);
    __fakeShell.emit("ssh_data_p1", "after");
    await new Promise((resolve) => setTimeout(resolve, 50));
    return {
      listener,
      beforeUnlisten,
      received,
      unlistenCalls: __fakeShell.callsOf("plugin:event|unlisten").map((call) => call.args),
      listenArgs: __fakeShell.callsOf("plugin:event|listen")[0].args,
      listenersLeft: __fakeShell.listeners().length,
    };
  });
  assert.deepEqual(result.beforeUnlisten, [{ event: "ssh_data_p1", id: result.listener.eventId, payload: "hello" }]);
  assert.equal(result.received.length, 1);
  assert.deepEqual(result.listenArgs, {
    event: "ssh_data_p1",
    target: { kind: "Any" },
    handler: result.listener.handler,
  });
  assert.deepEqual(result.unlistenCalls, [{ event: "ssh_data_p1", eventId: result.listener.eventId }]);
  assert.equal(result.listenersLeft, 0);
  await context.close();
});

test("listen resolves only after the shell recorded the listener", async () => {
  const { context, page } = await bridgePage();
  await page.evaluate(() => {
    __fakeShell.hold("plugin:event|listen");
    window.subscribed = false;
    window.bridge.listen("pty_data_t1", () => {}).then(() => (window.subscribed = true));
  });
  await page.waitForFunction(() => __fakeShell.heldCount("plugin:event|listen") === 1);
  assert.equal(await page.evaluate(() => window.subscribed), false);
  await page.evaluate(() => __fakeShell.unhold("plugin:event|listen"));
  await page.waitForFunction(() => window.subscribed === true);
  assert.equal(await page.evaluate(() => __fakeShell.listeners()[0].event), "pty_data_t1");
  await context.close();
});

test("file dialogs send frozen options and answer the shell's choice", async () => {
  const { context, page } = await bridgePage();
  const result = await page.evaluate(async () => {
    __fakeShell.queueOpen(["/home/u/a.pem", "/home/u/b.key"]);
    __fakeShell.queueSave("/home/u/Mirelkovan.json");
    const options = { multiple: true, filters: [{ name: "Key File", extensions: ["pem", "key", ""] }] };
    const opened = await window.bridge.openDialog(options);
    const saved = await window.bridge.saveDialog({ defaultPath: "Mirelkovan.json" });
    const cancelled = await window.bridge.openDialog({ directory: true });
    return {
      opened,
      saved,
      cancelled,
      frozen: Object.isFrozen(options),
      sent: __fakeShell.calls.map(({ cmd, args }) => ({ cmd, args })),
    };
  });
  assert.deepEqual(result.opened, ["/home/u/a.pem", "/home/u/b.key"]);
  assert.equal(result.saved, "/home/u/Mirelkovan.json");
  assert.equal(result.cancelled, null);
  assert.equal(result.frozen, true);
  assert.deepEqual(result.sent[0], {
    cmd: "plugin:dialog|open",
    args: { options: { multiple: true, filters: [{ name: "Key File", extensions: ["pem", "key", ""] }] } },
  });
  assert.deepEqual(result.sent[1], { cmd: "plugin:dialog|save", args: { options: { defaultPath: "Mirelkovan.json" } } });
  await context.close();
});

test("alert returns at once; confirm answers a promise of the user's choice", async () => {
  const { context, page } = await bridgePage();
  const result = await page.evaluate(async () => {
    __fakeShell.hold("plugin:dialog|message");
    const alertResult = window.alert("Import failed: bad file");
    const alertReturnedWhileShowing = __fakeShell.heldCount("plugin:dialog|message") === 1;

    __fakeShell.queueConfirm(true);
    const pending = window.confirm("Delete host?");
    const isPromise = pending instanceof Promise;
    const accepted = await pending;
    const declined = await window.confirm("Delete group?");
    __fakeShell.handle("plugin:dialog|confirm", () => {
      throw "dialog failed";
    });
    const failed = await window.confirm("Again?");
    return {
      alertResult: alertResult === undefined ? "undefined" : alertResult,
      alertReturnedWhileShowing,
      isPromise,
      accepted,
      declined,
      failed,
      confirms: __fakeShell.confirms,
      messageCall: __fakeShell.callsOf("plugin:dialog|message")[0].args,
    };
  });
  assert.equal(result.alertResult, "undefined");
  assert.equal(result.alertReturnedWhileShowing, true);
  assert.deepEqual(result.messageCall, { message: "Import failed: bad file" });
  assert.equal(result.isPromise, true);
  assert.equal(result.accepted, true);
  assert.equal(result.declined, false);
  assert.equal(result.failed, false);
  assert.deepEqual(result.confirms, ["Delete host?", "Delete group?"]);
  await context.close();
});

test("external links go to the system opener; other clicks are left alone", async () => {
  const { context, page } = await bridgePage();
  const startUrl = page.url();
  await page.evaluate(() => {
    document.body.insertAdjacentHTML(
      "beforeend",
      '<a id="real" href="https://docs.example.test/guide" target="_blank">guide</a>',
    );
  });
  await page.click("#real");
  await page.waitForFunction(() => __fakeShell.openedUrls.length === 1);

  const cases = await page.evaluate(() => {
    // Runs after the bridge's own listener (both on the window, bubbling; this one is added
    // later): notes whether the bridge took the click, then keeps the browser from acting on
    // the rows the bridge leaves alone, whose new tabs would otherwise come and go at random.
    window.addEventListener("click", (event) => {
      event.takenBefore = event.defaultPrevented;
      event.preventDefault();
    });
    const rows = [
      { name: "blank https", href: "https://a.example.test/1", target: "_blank", init: {}, opens: true },
      { name: "ctrl http", href: "http://a.example.test/2", init: { ctrlKey: true }, opens: true },
      { name: "shift mailto", href: "mailto:ops@example.test", init: { shiftKey: true }, opens: false },
      { name: "blank tel", href: "tel:+100200", target: "_blank", init: {}, opens: false },
      { name: "click on child element", href: "https://a.example.test/3", target: "_blank", init: {}, child: true, opens: true },
      { name: "meta", href: "https://a.example.test/4", target: "_blank", init: { metaKey: true }, opens: false },
      { name: "alt", href: "https://a.example.test/5", target: "_blank", init: { altKey: true }, opens: false },
      { name: "middle button", href: "https://a.example.test/6", target: "_blank", init: { button: 1 }, opens: false },
      { name: "ftp scheme", href: "ftp://a.example.test/7", target: "_blank", init: {}, opens: false },
      { name: "page cancelled it", href: "https://a.example.test/8", target: "_blank", init: {}, cancel: true, opens: false },
    ];
    return rows.map((row) => {
      const before = __fakeShell.callsOf("plugin:opener|open_url").length;
      const a = document.createElement("a");
      a.href = row.href;
      if (row.target) a.target = row.target;
      const span = document.createElement("span");
      span.textContent = row.name;
      a.appendChild(span);
      if (row.cancel) a.addEventListener("click", (e) => e.preventDefault());
      document.body.appendChild(a);
      const event = new MouseEvent("click", { bubbles: true, cancelable: true, button: 0, ...row.init });
      (row.child ? span : a).dispatchEvent(event);
      a.remove();
      const calls = __fakeShell.callsOf("plugin:opener|open_url").slice(before);
      return {
        name: row.name,
        expected: row.opens,
        opened: calls.length === 1 && calls[0].args.url === new URL(row.href).href,
        intercepted: event.takenBefore && !row.cancel,
      };
    });
  });
  for (const row of cases) {
    assert.equal(row.opened, row.expected, `${row.name}: opener call`);
    assert.equal(row.intercepted, row.expected, `${row.name}: default action cancelled`);
  }
  assert.deepEqual(await page.evaluate(() => __fakeShell.openedUrls[0]), "https://docs.example.test/guide");
  assert.equal(page.url(), startUrl);
  assert.equal(context.pages().length, 1);
  await context.close();
});

test("the bridge script is idempotent and its objects are locked", async () => {
  const { context, page } = await bridgePage();
  const result = await page.evaluate(() => {
    const first = window.__MIRELKOVAN_INTERNALS__;
    const descriptor = Object.getOwnPropertyDescriptor(window, "__MIRELKOVAN_INTERNALS__");
    return {
      enumerable: descriptor.enumerable,
      writable: descriptor.writable,
      frozen: Object.isFrozen(first) && Object.isFrozen(window.__MIRELKOVAN_EVENT_INTERNALS__),
      listed: Object.keys(window).includes("__MIRELKOVAN_INTERNALS__"),
    };
  });
  assert.deepEqual(result, { enumerable: false, writable: false, frozen: true, listed: false });
  // A second injection must leave the first bridge, with its pending state, in place.
  const same = await page.evaluate(async (shim) => {
    const first = window.__MIRELKOVAN_INTERNALS__;
    const pending = window.bridge.invoke("get_local_os_id");
    new Function(shim)();
    return window.__MIRELKOVAN_INTERNALS__ === first && (await pending) === "linux";
  }, await readFile(SHIM_PATH, "utf8"));
  assert.equal(same, true);
  await context.close();
});

test("terminal output counts as owed until its handler has shown it, part by part", async () => {
  const { context, page } = await bridgePage();
  const owed = () => page.evaluate(() => __fakeShell.owedOutput("out"));
  await page.evaluate(async () => {
    const { listen } = window.bridge;
    window.pending = [];
    window.mode = "plain";
    await listen("out", (message) => {
      if (window.mode === "hold") window.pending.push(message.hold());
      if (window.mode === "pace") message.pace(300000);
      if (window.mode === "throw") {
        message.hold();
        throw new Error("handler failed");
      }
    });
  });
  // A handler that does not hold: shown when it returns ("é" is two bytes).
  assert.equal(await page.evaluate(() => __fakeShell.emitOutput("out", "é!")), 1);
  await page.waitForFunction(() => __fakeShell.owedOutput("out") === 0);
  assert.deepEqual(await page.evaluate(() => __fakeShell.acknowledged), [[1, 3]]);

  // A held event stays owed until its receipt says so, part by part; parts never count
  // twice and a part already counted is not counted again.
  await page.evaluate(() => {
    window.mode = "hold";
    __fakeShell.emitOutput("out", "abcdefghij");
    __fakeShell.emitOutput("out", "kl");
  });
  await page.waitForFunction(() => window.pending.length === 2);
  await new Promise((resolve) => setTimeout(resolve, 50));
  assert.equal(await owed(), 12);
  assert.deepEqual(await page.evaluate(() => window.pending.map((r) => r.bytes)), [10, 2]);
  await page.evaluate(() => {
    window.pending[0].shown(0.35);
    window.pending[0].shown(0.2);
  });
  await page.waitForFunction(() => __fakeShell.owedOutput("out") === 9);
  await page.evaluate(() => {
    window.pending[0].shown();
    window.pending[0].shown();
  });
  await page.waitForFunction(() => __fakeShell.owedOutput("out") === 2);
  await page.evaluate(() => window.pending[1].shown(1));
  await page.waitForFunction(() => __fakeShell.owedOutput("out") === 0);

  // A handler that fails after holding shows nothing later: acknowledged at once.
  await page.evaluate(() => {
    window.mode = "throw";
    __fakeShell.emitOutput("out", "xyz");
  });
  await page.waitForFunction(() => __fakeShell.owedOutput("out") === 0);
  // A window asked for goes out with the acknowledgements.
  await page.evaluate(() => {
    window.mode = "pace";
    __fakeShell.emitOutput("out", "w");
  });
  await page.waitForFunction(() => __fakeShell.outputWindow("out") === 300000);
  // Plain events carry nothing to acknowledge.
  await page.evaluate(() => __fakeShell.emit("out", "plain"));
  await new Promise((resolve) => setTimeout(resolve, 50));
  const acks = await page.evaluate(() => __fakeShell.acknowledged);
  assert.equal(acks.reduce((sum, [, bytes]) => sum + bytes, 0), 3 + 12 + 3 + 1);
  await context.close();
});
