/*
 * Produces the JavaScript that links a page to the native side. The script numbers each outgoing
 * message, adds the key and keeps a promise under that number until a reply with the same id
 * settles it. Native code delivers arrays of messages through __ZUNA_SHELL_RECEIVE__: replies,
 * events for the registered listeners, and close requests. The page works through the frozen
 * __ZUNA_SHELL__ object. A second run in the same window returns at once, because that object
 * already exists.
 */
#include "platform/gtk/bridge_script.hpp"

#include "core/json.hpp"

namespace rara::platform::gtk {
namespace {

// @LABEL@ becomes the window's label and @KEY@ the bridge's key, both as
// JSON strings. The message channel is captured before any page code runs,
// so the page cannot swap it; the key stays inside this closure.
constexpr std::string_view kScript = R"JS((() => {
  "use strict";
  if (window.__ZUNA_SHELL__ || !window.webkit || !window.webkit.messageHandlers ||
      !window.webkit.messageHandlers.zuna) {
    return;
  }
  const channel = window.webkit.messageHandlers.zuna;
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const LABEL = @LABEL@;
  const KEY = @KEY@;
  let nextId = 1;
  const pending = new Map();
  const listeners = new Map();
  const closeHandlers = new Map();

  const send = (message) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      try {
        // Literal syntax only and no prototype: no page-replaced global or
        // inherited toJSON ever sees the key.
        post(stringify({ __proto__: null, ...message, id, key: KEY }));
      } catch (error) {
        pending.delete(id);
        reject(error);
      }
    });

  const closeRequested = async () => {
    let prevented = false;
    const request = Object.freeze({ preventDefault() { prevented = true; } });
    for (const handler of [...closeHandlers.values()]) {
      try {
        await handler(request);
      } catch (error) {
        console.error(error);
      }
    }
    if (!prevented) send({ kind: "destroy", label: LABEL }).catch(() => undefined);
  };

  const receive = (messages) => {
    for (const message of messages) {
      if (message.kind === "reply") {
        const waiting = pending.get(message.id);
        if (!waiting) continue;
        pending.delete(message.id);
        if (message.ok) waiting.resolve(message.value);
        else waiting.reject(message.error);
      } else if (message.kind === "event") {
        for (const entry of [...listeners.values()]) {
          if (entry.event !== message.event) continue;
          try {
            entry.handler({ event: message.event, payload: message.payload });
          } catch (error) {
            console.error(error);
          }
        }
      } else if (message.kind === "close-requested") {
        void closeRequested();
      }
    }
  };

  const shell = Object.freeze({
    label: LABEL,
    invoke: (command, args) => send({ kind: "invoke", cmd: String(command), args: args ?? {} }),
    listen: async (event, handler) => {
      const listener = nextId++;
      listeners.set(listener, { event: String(event), handler });
      try {
        await send({ kind: "listen", listener, event: String(event) });
      } catch (error) {
        listeners.delete(listener);
        throw error;
      }
      return listener;
    },
    unlisten: async (listener) => {
      if (!listeners.delete(listener)) return;
      await send({ kind: "unlisten", listener });
    },
    onCloseRequested: async (handler) => {
      const id = nextId++;
      closeHandlers.set(id, handler);
      try {
        await send({ kind: "intercept-close", on: true });
      } catch (error) {
        closeHandlers.delete(id);
        throw error;
      }
      return id;
    },
    offCloseRequested: async (id) => {
      if (!closeHandlers.delete(id)) return;
      if (closeHandlers.size === 0) await send({ kind: "intercept-close", on: false });
    },
    destroyWindow: (label) => send({ kind: "destroy", label: String(label) }),
  });

  const fixed = { writable: false, configurable: false, enumerable: false };
  Object.defineProperty(window, "__ZUNA_SHELL__", Object.assign({ value: shell }, fixed));
  Object.defineProperty(window, "__ZUNA_SHELL_RECEIVE__", Object.assign({ value: Object.freeze(receive) }, fixed));
})();
)JS";

}  // namespace

// Some orders inside the script matter. A listener is registered before its "listen" message goes
// out, so an event arriving ahead of the reply still reaches it, and it is dropped again if the
// request fails. On a close request the handlers are awaited one after another, and "destroy" is
// sent only if none of them called preventDefault. Interception is switched off when the last
// close handler goes, not before.
std::string bridge_script(std::string_view window_label, std::string_view key) {
  std::string script(kScript);
  const auto fill = [&script](std::string_view placeholder, std::string_view value) {
    // Dumping the value as JSON adds the quotes and escapes, so a quote or backslash in it cannot
    // end the JavaScript string early. Only the first occurrence is replaced, so each placeholder
    // has to appear exactly once in kScript. If one were missing, find would return npos and
    // replace would throw std::out_of_range.
    script.replace(script.find(placeholder), placeholder.size(),
                   json::dump(Json(std::string(value))));
  };
  // Both names must match the placeholders in kScript letter for letter, including the @ signs;
  // rename them in both places together.
  fill("@LABEL@", window_label);
  fill("@KEY@", key);
  return script;
}

}  // namespace rara::platform::gtk
