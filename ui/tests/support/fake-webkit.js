// Fake native shell for page tests. Load it with page.addInitScript right after the
// real bridge-shim.js: it defines window.webkit.messageHandlers.mirelkovan.postMessage
// and answers like the native side, delivering replies and events in one FIFO through
// window.__MIRELKOVAN_INTERNALS__.__receive(batch).
//
// Tests drive it through window.__fakeShell:
//   handle(cmd, fn)         fn(args, call) -> value | Promise; throw a string (or Error) to fail
//   unhandle(cmd)
//   hold(cmd) / release(cmd, {value} | {error}) / heldCount(cmd) / unhold(cmd)
//                           park calls of cmd until the test answers them, oldest first;
//                           unhold stops parking and runs the parked calls normally
//   emit(event, payload)    event to every listener of that name; returns how many got it
//   emitOutput(event, text) terminal output, as the native side sends it: each listener
//                           gets the text with "ack" (its UTF-8 size) and owes it until the
//                           page acknowledges; returns how many got it
//   owedOutput(event)       bytes of `event`'s output not yet acknowledged, over its listeners
//   acknowledged            every [listener id, bytes(, window)] the page acknowledged, in order
//   outputWindow(event)     the window the page last asked for `event`'s listener (or null)
//   deliver(batch)          raw elements ({t:"reply"...} / {t:"event"...}) into the FIFO
//   calls, callsOf(cmd), clearCalls()
//   listeners()             [{event, eventId, handler}] currently registered
//   queueOpen(answer), queueSave(answer), queueConfirm(answer)
//                           next answers of the dialogs (defaults null, null, false)
//   sshHost(changes)        scripted answers for one saved host reached over SSH (h1 "web",
//                           root@10.0.0.5:22 by password, with `changes` applied): the host
//                           list, groups, empty AI settings, connect/confirm/disconnect with
//                           live sessions kept by id (returned as a Set), writes, resizes,
//                           detect_os "unknown" and no tunnels; override any with handle()
//   messages                texts shown with "plugin:dialog|message"
//   confirms                texts asked with "plugin:dialog|confirm"
//   openedUrls              urls sent to "plugin:opener|open_url"
// Unknown commands fail with "Command X not found". get_local_os_id answers "linux".
// Answers go out on a MessageChannel task, so a paused page.clock does not stop them.
(function () {
  "use strict";
  if (window.__fakeShell) return;

  var EVENT_NAME = /^[\p{L}\p{N}\-/:_]+$/u;

  var handlers = new Map();
  var held = new Map(); // cmd -> { parked: [calls] } while held
  var listenerTable = new Map(); // listener id -> { event, handler }
  var nextListenerId = 1;
  var owedBytes = new Map(); // listener id -> output bytes not yet acknowledged
  var windows = new Map(); // listener id -> the window the page asked for
  var encoder = new TextEncoder();
  var answers = { open: [], save: [], confirm: [] };

  var shell = {
    calls: [],
    messages: [],
    confirms: [],
    openedUrls: [],

    handle: function (cmd, fn) {
      handlers.set(cmd, fn);
    },
    unhandle: function (cmd) {
      handlers.delete(cmd);
    },

    hold: function (cmd) {
      if (!held.has(cmd)) held.set(cmd, { parked: [] });
    },
    release: function (cmd, outcome) {
      var entry = held.get(cmd);
      if (!entry || entry.parked.length === 0) return false;
      var call = entry.parked.shift();
      if (outcome && Object.prototype.hasOwnProperty.call(outcome, "error")) fail(call.id, outcome.error);
      else succeed(call.id, outcome ? outcome.value : null);
      return true;
    },
    unhold: function (cmd) {
      var entry = held.get(cmd);
      held.delete(cmd);
      if (entry) entry.parked.forEach(run);
    },
    heldCount: function (cmd) {
      var entry = held.get(cmd);
      return entry ? entry.parked.length : 0;
    },

    emit: function (event, payload) {
      var reached = 0;
      listenerTable.forEach(function (listener, eventId) {
        if (listener.event !== event) return;
        send({
          t: "event",
          handler: listener.handler,
          event: event,
          eventId: eventId,
          payload: payload === undefined ? null : payload,
        });
        reached++;
      });
      return reached;
    },
    emitOutput: function (event, text) {
      var bytes = encoder.encode(text).length;
      var reached = 0;
      listenerTable.forEach(function (listener, eventId) {
        if (listener.event !== event) return;
        owedBytes.set(eventId, (owedBytes.get(eventId) || 0) + bytes);
        send({ t: "event", handler: listener.handler, event: event, eventId: eventId, payload: text, ack: bytes });
        reached++;
      });
      return reached;
    },
    owedOutput: function (event) {
      var total = 0;
      listenerTable.forEach(function (listener, eventId) {
        if (listener.event === event) total += owedBytes.get(eventId) || 0;
      });
      return total;
    },
    acknowledged: [],
    outputWindow: function (event) {
      var window = null;
      listenerTable.forEach(function (listener, eventId) {
        if (listener.event === event && windows.has(eventId)) window = windows.get(eventId);
      });
      return window;
    },
    deliver: function (batch) {
      batch.forEach(send);
    },

    callsOf: function (cmd) {
      return shell.calls.filter(function (call) {
        return call.cmd === cmd;
      });
    },
    clearCalls: function () {
      shell.calls.length = 0;
    },
    listeners: function () {
      var list = [];
      listenerTable.forEach(function (listener, eventId) {
        list.push({ event: listener.event, eventId: eventId, handler: listener.handler });
      });
      return list;
    },

    sshHost: function (changes) {
      var host = Object.assign(
        {
          id: "h1",
          label: "web",
          address: "10.0.0.5",
          port: 22,
          username: "root",
          method: "password",
          password: "pw",
          keyPath: null,
          group: "Default",
          icon: null,
        },
        changes,
      );
      var live = new Set();
      shell.handle("get_hosts", function () {
        return [host];
      });
      shell.handle("get_groups", function () {
        return ["Default"];
      });
      shell.handle("get_ai_config", function () {
        return { base_url: "", api_key: "", model: "gpt-4o-mini" };
      });
      shell.handle("ssh_session_exists", function (args) {
        return live.has(args.id);
      });
      shell.handle("connect_ssh", function (args) {
        live.add(args.config.id);
        return "connected";
      });
      shell.handle("confirm_connection", function (args) {
        live.add(args.id);
        return "connected";
      });
      shell.handle("disconnect_ssh", function (args) {
        live.delete(args.id);
        return null;
      });
      ["write_ssh", "resize_ssh"].forEach(function (cmd) {
        shell.handle(cmd, function () {
          return null;
        });
      });
      shell.handle("detect_os", function () {
        return "unknown";
      });
      shell.handle("get_tunnels", function () {
        return [];
      });
      return live;
    },

    queueOpen: function (answer) {
      answers.open.push(answer);
    },
    queueSave: function (answer) {
      answers.save.push(answer);
    },
    queueConfirm: function (answer) {
      answers.confirm.push(answer);
    },
  };

  // --- outgoing FIFO, flushed as one batch per task ---------------------------------

  var outbox = [];
  var flushing = false;
  var channel = new MessageChannel();
  channel.port1.onmessage = function () {
    flushing = false;
    var batch = outbox;
    outbox = [];
    window.__MIRELKOVAN_INTERNALS__.__receive(JSON.parse(JSON.stringify(batch)));
  };

  function send(element) {
    outbox.push(element);
    if (!flushing) {
      flushing = true;
      channel.port2.postMessage(null);
    }
  }

  function succeed(id, value) {
    send({ t: "reply", id: id, ok: true, value: value === undefined ? null : value });
  }

  function fail(id, error) {
    var text = typeof error === "string" ? error : error && error.message ? error.message : String(error);
    send({ t: "reply", id: id, ok: false, error: text });
  }

  // --- built-in shell commands -------------------------------------------------------

  function takeAnswer(queue, fallback) {
    return queue.length ? queue.shift() : fallback;
  }

  var builtins = {
    "plugin:event|listen": function (args) {
      if (typeof args.event !== "string" || !EVENT_NAME.test(args.event)) {
        throw "invalid event name: " + String(args.event);
      }
      var eventId = nextListenerId++;
      listenerTable.set(eventId, { event: args.event, handler: args.handler });
      return eventId;
    },
    "plugin:event|unlisten": function (args) {
      var listener = listenerTable.get(args.eventId);
      if (listener && listener.event === args.event) {
        listenerTable.delete(args.eventId);
        owedBytes.delete(args.eventId);
      }
      return null;
    },
    "plugin:dialog|open": function () {
      return takeAnswer(answers.open, null);
    },
    "plugin:dialog|save": function () {
      return takeAnswer(answers.save, null);
    },
    "plugin:dialog|message": function (args) {
      shell.messages.push(args.message);
      return null;
    },
    "plugin:dialog|confirm": function (args) {
      shell.confirms.push(args.message);
      return takeAnswer(answers.confirm, false);
    },
    "plugin:opener|open_url": function (args) {
      shell.openedUrls.push(args.url);
      return null;
    },
    get_local_os_id: function () {
      return "linux";
    },
  };

  function run(call) {
    var fn = handlers.get(call.cmd) || builtins[call.cmd];
    if (!fn) {
      fail(call.id, "Command " + call.cmd + " not found");
      return;
    }
    var result;
    try {
      result = fn(call.args, call);
    } catch (error) {
      fail(call.id, error);
      return;
    }
    Promise.resolve(result).then(
      function (value) {
        succeed(call.id, value);
      },
      function (error) {
        fail(call.id, error);
      },
    );
  }

  function postMessage(text) {
    var message = JSON.parse(text);
    if (message.t === "ack") {
      message.acks.forEach(function (pair) {
        shell.acknowledged.push(pair);
        if (pair.length > 2) windows.set(pair[0], pair[2]);
        var left = (owedBytes.get(pair[0]) || 0) - pair[1];
        if (left > 0) owedBytes.set(pair[0], left);
        else owedBytes.delete(pair[0]);
      });
      return;
    }
    var call = { id: message.id, cmd: message.cmd, args: message.args, bytes: message.bytes === true };
    shell.calls.push(call);
    var entry = held.get(call.cmd);
    if (entry) {
      entry.parked.push(call);
      return;
    }
    run(call);
  }

  Object.defineProperty(window, "webkit", {
    value: { messageHandlers: { mirelkovan: { postMessage: postMessage } } },
    configurable: true,
  });
  Object.defineProperty(window, "__fakeShell", { value: shell, configurable: true });
})();
