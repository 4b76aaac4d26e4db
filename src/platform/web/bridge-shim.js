// Mirelkovan page bridge. The window host injects this script at document start in
// the top frame. It defines the two objects page code uses to reach the native side:
//   window.__MIRELKOVAN_INTERNALS__        invoke, transformCallback, unregisterCallback, __receive
//   window.__MIRELKOVAN_EVENT_INTERNALS__  unregisterListener
// Page -> native: a JSON text through window.webkit.messageHandlers.mirelkovan.
// Native -> page: __receive(batch) with an array of replies and events, in order.
// Terminal output events carry "ack" (a byte count): the page acknowledges them once
// shown, and the native side sends only a bounded amount (the page's window) ahead. A
// handler that shows the text later calls message.hold(), which answers a receipt
// {bytes, shown(part)}: shown(part) counts that part (0 to 1, cumulative; all when
// omitted) as shown. Without hold() the event counts as shown when the handler returns.
// message.pace(bytes) asks for a window of that many bytes for the listener.
// It also routes window.alert / window.confirm to the native dialogs and hands
// external links to the system opener. Plain ES2020, no build step.
(function () {
  "use strict";

  if (window.top !== window) return;
  if (Object.prototype.hasOwnProperty.call(window, "__MIRELKOVAN_INTERNALS__")) return;

  var LISTEN = "plugin:event|listen";
  var OPENER_SCHEMES = ["http:", "https:"];

  var nextCallId = 1;
  var pending = new Map(); // call id -> { resolve, reject, onValue }
  var nextCallbackId = 1;
  var callbacks = new Map(); // callback id -> { fn, once }
  var listeners = new Map(); // event name -> Map(listener id -> callback id)

  function errorText(error) {
    if (typeof error === "string") return error;
    if (error && typeof error.message === "string") return error.message;
    return String(error);
  }

  function report(error) {
    if (typeof window.reportError === "function") window.reportError(error);
    else console.error(error);
  }

  function transport() {
    var webkit = window.webkit;
    var handler = webkit && webkit.messageHandlers && webkit.messageHandlers.mirelkovan;
    if (!handler || typeof handler.postMessage !== "function") {
      throw "Mirelkovan native bridge is not available";
    }
    return handler;
  }

  // --- callbacks and listeners -------------------------------------------------

  function transformCallback(fn, once) {
    var id = nextCallbackId++;
    callbacks.set(id, { fn: fn, once: once === true });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function rememberListener(event, eventId, callbackId) {
    var byId = listeners.get(event);
    if (!byId) {
      byId = new Map();
      listeners.set(event, byId);
    }
    byId.set(eventId, callbackId);
  }

  function unregisterListener(event, eventId) {
    var byId = listeners.get(event);
    if (!byId) return;
    var callbackId = byId.get(eventId);
    byId.delete(eventId);
    if (byId.size === 0) listeners.delete(event);
    if (callbackId !== undefined) callbacks.delete(callbackId);
  }

  // --- page -> native -------------------------------------------------------------

  function invoke(cmd, args, options) {
    void options; // accepted for the documented signature; no command uses it
    return new Promise(function (resolve, reject) {
      var id = nextCallId++;
      var raw = args instanceof Uint8Array || args instanceof ArrayBuffer;
      var message = raw
        ? { id: id, cmd: String(cmd), bytes: true }
        : { id: id, cmd: String(cmd), args: args == null ? {} : args };
      var text;
      try {
        text = JSON.stringify(message);
      } catch (error) {
        reject(errorText(error));
        return;
      }
      var entry = { resolve: resolve, reject: reject, onValue: null };
      if (cmd === LISTEN && !raw && args && typeof args.event === "string") {
        var event = args.event;
        var callbackId = args.handler;
        // Recorded before the caller's promise settles, so unregisterListener works
        // as soon as the page holds the listener id.
        entry.onValue = function (eventId) {
          rememberListener(event, eventId, callbackId);
        };
      }
      pending.set(id, entry);
      try {
        transport().postMessage(text);
      } catch (error) {
        pending.delete(id);
        reject(errorText(error));
      }
    });
  }

  // --- native -> page -------------------------------------------------------------
  // Elements are handled strictly in order. After a reply the rest waits for a new
  // task, so the continuations of the settled promise run before later events and
  // replies are seen: the page observes the same order the native side sent.

  var queue = [];
  var head = 0;
  var draining = false;
  var scheduled = false;
  var wake = new MessageChannel();
  wake.port1.onmessage = function () {
    scheduled = false;
    drain();
  };

  function settle(item) {
    var entry = pending.get(item.id);
    if (!entry) return;
    pending.delete(item.id);
    if (item.ok === true) {
      var value = item.value === undefined ? null : item.value;
      if (entry.onValue) entry.onValue(value);
      entry.resolve(value);
    } else {
      entry.reject(typeof item.error === "string" ? item.error : errorText(item.error));
    }
  }

  // --- output acknowledgements ------------------------------------------------------
  // Collected per listener and sent as one message once the current task is done.

  var owedAcks = new Map(); // listener id -> bytes shown since the last message
  var windows = new Map(); // listener id -> window asked for since the last message
  var acksScheduled = false;

  function flushAcks() {
    acksScheduled = false;
    if (owedAcks.size === 0 && windows.size === 0) return;
    var acks = [];
    owedAcks.forEach(function (bytes, listener) {
      var entry = [listener, bytes];
      if (windows.has(listener)) entry.push(windows.get(listener));
      windows.delete(listener);
      acks.push(entry);
    });
    windows.forEach(function (window, listener) {
      acks.push([listener, 0, window]);
    });
    owedAcks.clear();
    windows.clear();
    try {
      transport().postMessage(JSON.stringify({ t: "ack", acks: acks }));
    } catch (error) {
      report(error);
    }
  }

  function scheduleAcks() {
    if (!acksScheduled) {
      acksScheduled = true;
      queueMicrotask(flushAcks);
    }
  }

  function acknowledge(listener, bytes) {
    if (bytes <= 0) return;
    owedAcks.set(listener, (owedAcks.get(listener) || 0) + bytes);
    scheduleAcks();
  }

  function whole(n) {
    return typeof n === "number" && isFinite(n) && n > 0 ? Math.floor(n) : 0;
  }

  function deliverEvent(item) {
    var owed = whole(item.ack);
    var callback = callbacks.get(item.handler);
    if (!callback) {
      // Unsubscribed meanwhile: nobody will show it.
      acknowledge(item.eventId, owed);
      return;
    }
    if (callback.once) callbacks.delete(item.handler);
    var message = {
      event: item.event,
      id: item.eventId,
      payload: item.payload === undefined ? null : item.payload,
    };
    var held = false;
    var acked = 0; // bytes of this event acknowledged so far
    function shown(part) {
      var upTo = part === undefined ? owed : Math.min(owed, Math.floor(owed * Math.max(0, Number(part) || 0)));
      if (upTo <= acked) return;
      acknowledge(item.eventId, upTo - acked);
      acked = upTo;
    }
    if (owed) {
      message.hold = function () {
        held = true;
        return { bytes: owed, shown: shown };
      };
      message.pace = function (bytes) {
        var window = whole(bytes);
        if (!window) return;
        windows.set(item.eventId, window);
        scheduleAcks();
      };
    }
    try {
      callback.fn(message);
    } catch (error) {
      report(error);
      held = false; // a failed handler shows nothing later
    }
    if (owed && !held) shown();
  }

  function drain() {
    if (draining || scheduled) return;
    draining = true;
    try {
      while (head < queue.length) {
        var item = queue[head++];
        if (!item || typeof item !== "object") continue;
        if (item.t === "reply") {
          settle(item);
          if (head < queue.length) {
            scheduled = true;
            wake.port2.postMessage(null);
            return;
          }
        } else if (item.t === "event") {
          deliverEvent(item);
        }
      }
    } finally {
      if (head >= queue.length) {
        queue = [];
        head = 0;
      }
      draining = false;
    }
  }

  function receive(batch) {
    if (typeof batch === "string") batch = JSON.parse(batch);
    if (!Array.isArray(batch)) return;
    for (var i = 0; i < batch.length; i++) queue.push(batch[i]);
    drain();
  }

  // --- exposed objects --------------------------------------------------------------

  function defineLocked(name, value) {
    Object.defineProperty(window, name, {
      value: value,
      enumerable: false,
      writable: false,
      configurable: false,
    });
  }

  defineLocked(
    "__MIRELKOVAN_INTERNALS__",
    Object.freeze({
      invoke: invoke,
      transformCallback: transformCallback,
      unregisterCallback: unregisterCallback,
      __receive: receive,
    }),
  );
  defineLocked("__MIRELKOVAN_EVENT_INTERNALS__", Object.freeze({ unregisterListener: unregisterListener }));

  // --- message boxes --------------------------------------------------------------

  function messageText(message) {
    return message === undefined ? "" : String(message);
  }

  // Fire and forget: the native dialog shows while the page goes on.
  defineLocked("alert", function alert(message) {
    invoke("plugin:dialog|message", { message: messageText(message) }).catch(report);
  });

  // Answers a Promise<boolean>; a failed dialog counts as "not accepted".
  defineLocked("confirm", function confirm(message) {
    return invoke("plugin:dialog|confirm", { message: messageText(message) }).then(
      function (answer) {
        return answer === true;
      },
      function (error) {
        report(error);
        return false;
      },
    );
  });

  // --- links ------------------------------------------------------------------------
  // Bubble phase on the window, so page handlers have already had their say.

  window.addEventListener("click", function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var target = event.target;
    var anchor = target && typeof target.closest === "function" ? target.closest("a") : null;
    if (!(anchor instanceof HTMLAnchorElement) || !anchor.href) return;
    if (!(anchor.target === "_blank" || event.ctrlKey || event.shiftKey)) return;
    var url;
    try {
      url = new URL(anchor.href);
    } catch (error) {
      return;
    }
    if (OPENER_SCHEMES.indexOf(url.protocol) < 0) return;
    event.preventDefault();
    invoke("plugin:opener|open_url", { url: url.href }).catch(report);
  });
})();
