/*
 * Builds the JavaScript that a page uses to talk to the core. page_script turns the configuration
 * into JSON, has script_safe_json escape it, and puts it where the marker stands in the constant
 * script text. In the page, request numbers a call, keeps its promise in a pending map under that
 * number and hands the text to the transport; receive later settles the promise by the number, or
 * passes an event to the matching handlers. A listen handler is stored before its promise
 * resolves, so an event that follows the reply straight away still finds it.
 */
#include "bridge/page_script.hpp"

#include "core/result.hpp"

namespace kivo::bridge {

namespace {

// window.__kivoHost: invoke, listen, unlisten, emit, emitTo, convertFileSrc,
// bundledFileSrc (the address of a media file of the page build, such as a
// game's sound, which the web view may not play from the app scheme), label,
// dialog.open/save. Messages are those of page_bridge.hpp. Links with
// target "_blank", or clicked with Ctrl or Shift, to web, mail or phone
// addresses go to the URL-opening command instead of a new window.
constexpr const char* kScript = R"JS((function () {
  "use strict";
  if (window.__kivoHost) return;
  var cfg = __KIVO_CONFIG__;
  var CLOSED = "the host connection is closed";
  var pending = new Map();
  var handlers = new Map();
  var nextId = 1;

  function receive(text) {
    var msg;
    // The host sends only JSON; anything else is not an answer of ours.
    try { msg = JSON.parse(text); } catch (e) { return; }
    if (!msg || typeof msg !== "object") return;
    if (msg.t === "reply") {
      var p = pending.get(msg.id);
      if (!p) return;
      pending.delete(msg.id);
      if (msg.ok) {
        if (p.before) p.before(msg.value);
        p.resolve(msg.value);
      } else {
        p.reject(msg.error);
      }
    } else if (msg.t === "event") {
      Array.from(handlers).forEach(function (entry) {
        var handle = entry[0], h = entry[1];
        if (h.event !== msg.event || !handlers.has(handle)) return;
        try { h.callback(msg.payload, { event: msg.event, id: handle }); } catch (e) { console.error(e); }
      });
    }
  }

  function failAll() {
    pending.forEach(function (p) { p.reject(CLOSED); });
    pending.clear();
  }

  var transport = null;
  if (cfg.webkitKey) {
    var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kivo;
    if (!handler) return;
    // Replies and events come through __receive; the message's own answer is then null, and may
    // come before the reply does. A reply may also come as that answer, when it is text. A message
    // the host never answered (the page went away under it, the reply was dropped) fails its call
    // rather than leaving it waiting for good.
    transport = function (text, id) {
      function unanswered(reason) {
        var p = pending.get(id);
        if (!p) return;
        pending.delete(id);
        p.reject(reason === undefined ? CLOSED : String((reason && reason.message) || reason));
      }
      handler.postMessage(cfg.webkitKey + text).then(function (answer) {
        if (answer === null) return;
        if (typeof answer === "string") receive(answer);
        unanswered();
      }, unanswered);
      return true;
    };
  } else if (cfg.socketUrl) {
    var queue = [];
    var ws = new WebSocket(cfg.socketUrl);
    ws.onopen = function () {
      queue.forEach(function (t) { ws.send(t); });
      queue = [];
    };
    ws.onmessage = function (m) { receive(m.data); };
    ws.onclose = failAll;
    transport = function (text) {
      if (ws.readyState > 1) return false;
      if (ws.readyState === 1) ws.send(text); else queue.push(text);
      return true;
    };
  } else {
    return;
  }

  function request(fields, before) {
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      var msg = { id: id };
      for (var k in fields) msg[k] = fields[k];
      var text;
      try { text = JSON.stringify(msg); } catch (e) { reject(String((e && e.message) || e)); return; }
      pending.set(id, { resolve: resolve, reject: reject, before: before });
      if (!transport(text, id)) {
        pending.delete(id);
        reject(CLOSED);
      }
    });
  }

  var host = {
    label: cfg.label,
    invoke: function (cmd, args) {
      return request({ op: "invoke", cmd: String(cmd), args: args === undefined ? {} : args });
    },
    listen: function (event, callback) {
      if (typeof callback !== "function") return Promise.reject("listen needs a callback function");
      event = String(event);
      // The handler is in place before the next message can arrive.
      return request({ op: "listen", event: event }, function (handle) {
        handlers.set(handle, { event: event, callback: callback });
      });
    },
    unlisten: function (event, handle) {
      handlers.delete(handle);
      return request({ op: "unlisten", event: String(event), handle: handle }).then(function () {});
    },
    emit: function (event, payload) {
      return request({ op: "emit", event: String(event), payload: payload === undefined ? null : payload })
        .then(function () {});
    },
    emitTo: function (target, event, payload) {
      return request({ op: "emit_to", target: String(target), event: String(event),
                       payload: payload === undefined ? null : payload }).then(function () {});
    },
    convertFileSrc: function (path) { return cfg.fileBase + encodeURIComponent(String(path)); },
    bundledFileSrc: function (path) {
      return cfg.bundledBase + String(path).replace(/^\/+/, "").split("/").map(encodeURIComponent).join("/");
    },
    dialog: Object.freeze({
      open: function (options) { return host.invoke("plugin:dialog|open", options || {}); },
      save: function (options) { return host.invoke("plugin:dialog|save", options || {}); }
    })
  };
  if (cfg.webkitKey) Object.defineProperty(host, "__receive", { value: receive });
  Object.defineProperty(window, "__kivoHost", { value: Object.freeze(host), writable: false, configurable: false });

  var external = /^(https?:\/\/|mailto:|tel:)/i;
  function linkOf(event) {
    var path = event.composedPath ? event.composedPath() : [];
    for (var i = 0; i < path.length; i++) if (path[i] && path[i].tagName === "A" && path[i].href) return path[i];
    return event.target && event.target.closest ? event.target.closest("a[href]") : null;
  }
  window.addEventListener("click", function (event) {
    if (event.button !== 0 || event.defaultPrevented || event.metaKey || event.altKey) return;
    var link = linkOf(event);
    if (!link || !external.test(link.href)) return;
    if (link.target === "_blank" || event.ctrlKey || event.shiftKey) {
      event.preventDefault();
      host.invoke("shell_open_url", { url: link.href }).catch(function (e) { console.error(e); });
    }
  });
})();
)JS";

// JSON text that is safe inside a <script> element.
std::string script_safe_json(const json& v) {
  // Compact output with non-ASCII text kept as UTF-8. The replace handler matters: with the
  // library's default, a label or address holding bytes that are not valid UTF-8 would make dump
  // throw, while here such bytes become the replacement character.
  std::string s = v.dump(-1, ' ', false, json::error_handler_t::replace);
  std::string out;
  // This is the least the result can need. An escaped character grows from one byte to six, so the
  // string may still grow past it.
  out.reserve(s.size());
  // Going byte by byte does not split UTF-8 text, since the bytes of a multi-byte character are
  // never equal to these ASCII signs.
  for (char c : s) {
    if (c == '<') out += "\\u003c";
    else if (c == '>') out += "\\u003e";
    else if (c == '&') out += "\\u0026";
    else out += c;
  }
  return out;
}

}  // namespace

// Called once per page configuration, since label, addresses and transport are baked into the
// text. The keys written here must match those the script reads from cfg; a renamed key would
// leave the script with undefined, and no error would show in C++.
std::string page_script(const PageScriptConfig& config) {
  // These three are written whichever transport is used. The script joins fileBase and bundledBase
  // directly to the encoded path, with no separator added, so each must end just where the path is
  // to begin.
  json cfg = {{"label", config.label}, {"fileBase", config.file_base}, {"bundledBase", config.bundled_base}};
  // The transport keys are left out when unset, because the script picks its transport by testing
  // for them. It looks at webkitKey first, so with both set the socket address is not used. With
  // neither, it returns before window.__kivoHost is defined.
  if (config.webkit_key) cfg["webkitKey"] = *config.webkit_key;
  if (config.socket_url) cfg["socketUrl"] = *config.socket_url;
  // Works on a copy, so the constant keeps its marker for the next call.
  std::string script = kScript;
  // The marker must stand in the script text, spelled just like this. If it were missing, find
  // would give npos and replace would throw std::out_of_range.
  const std::string marker = "__KIVO_CONFIG__";
  // Replaces the first occurrence, the one assigned to cfg, with a JSON object that JavaScript
  // reads as an object literal; no quotes are put around it. The inserted text is not searched
  // again, so a label that happens to contain the marker stays as it is.
  script.replace(script.find(marker), marker.size(), script_safe_json(cfg));
  return script;
}

}  // namespace kivo::bridge
