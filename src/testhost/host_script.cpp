#include "testhost/host_script.hpp"

#include "core/result.hpp"

namespace kivo::testhost {

namespace {

// The page side of the host API. It talks to the test host over one
// WebSocket; messages are JSON objects with a type `t`.
//   page -> host: invoke {id, cmd, args}, listen {id, event},
//                 unlisten {id, event, lid}, emit {id, event, payload},
//                 emit_to {id, target, event, payload}
//   host -> page: reply {id, ok, value | error}, event {event, payload}
constexpr const char* kScript = R"JS(
(function () {
  if (window.__kivoHost) return;
  var cfg = __KIVO_CONFIG__;
  var CLOSED = "the test host connection is closed";
  var pending = new Map();
  var listeners = new Map();
  var queue = [];
  var nextId = 1;
  var ws = new WebSocket((location.protocol === "https:" ? "wss://" : "ws://") + location.host +
    "/__kivo/ws?label=" + encodeURIComponent(cfg.label) + "&token=" + encodeURIComponent(cfg.token));
  ws.onopen = function () {
    for (var i = 0; i < queue.length; i++) ws.send(queue[i]);
    queue = [];
  };
  ws.onmessage = function (m) {
    var msg;
    try { msg = JSON.parse(m.data); } catch (e) { return; }
    if (msg.t === "reply") {
      var p = pending.get(msg.id);
      if (!p) return;
      pending.delete(msg.id);
      if (msg.ok) p.resolve(msg.value); else p.reject(msg.error);
    } else if (msg.t === "event") {
      var byId = listeners.get(msg.event);
      if (!byId) return;
      Array.from(byId.values()).forEach(function (cb) {
        try { cb(msg.payload, { event: msg.event }); } catch (e) { console.error(e); }
      });
    }
  };
  ws.onclose = function () {
    pending.forEach(function (p) { p.reject(CLOSED); });
    pending.clear();
  };
  function request(msg) {
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      msg.id = id;
      var text;
      try { text = JSON.stringify(msg); } catch (e) { reject(String(e && e.message || e)); return; }
      if (ws.readyState > 1) { reject(CLOSED); return; }
      pending.set(id, { resolve: resolve, reject: reject });
      if (ws.readyState === 1) ws.send(text); else queue.push(text);
    });
  }
  function unavailable(what) {
    return function () { return Promise.reject(what + " is not available in the test host"); };
  }
  var host = {
    label: cfg.label,
    invoke: function (cmd, args) {
      return request({ t: "invoke", cmd: String(cmd), args: args === undefined ? {} : args });
    },
    listen: function (event, cb) {
      if (typeof cb !== "function") return Promise.reject("listen needs a callback");
      event = String(event);
      return request({ t: "listen", event: event }).then(function (lid) {
        var byId = listeners.get(event);
        if (!byId) { byId = new Map(); listeners.set(event, byId); }
        byId.set(lid, cb);
        return lid;
      });
    },
    unlisten: function (event, lid) {
      event = String(event);
      var byId = listeners.get(event);
      if (byId) {
        byId.delete(lid);
        if (byId.size === 0) listeners.delete(event);
      }
      return request({ t: "unlisten", event: event, lid: lid }).then(function () {});
    },
    emit: function (event, payload) {
      return request({ t: "emit", event: String(event), payload: payload === undefined ? null : payload })
        .then(function () {});
    },
    emitTo: function (target, event, payload) {
      return request({ t: "emit_to", target: String(target), event: String(event),
                       payload: payload === undefined ? null : payload }).then(function () {});
    },
    convertFileSrc: function (path) {
      return location.origin + "/__kivo/file/" + encodeURIComponent(String(path));
    },
    dialog: Object.freeze({ open: unavailable("The file dialog"), save: unavailable("The file dialog") })
  };
  Object.defineProperty(window, "__kivoHost", { value: Object.freeze(host), writable: false, configurable: false });
})();
)JS";

// JSON text that is safe inside a <script> element.
std::string script_safe_json(const json& v) {
  std::string s = v.dump();
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '<') out += "\\u003c";
    else if (c == '>') out += "\\u003e";
    else if (c == '&') out += "\\u0026";
    else out += c;
  }
  return out;
}

}  // namespace

std::string host_script(const std::string& label, const std::string& token) {
  std::string script = kScript;
  const std::string marker = "__KIVO_CONFIG__";
  auto pos = script.find(marker);
  script.replace(pos, marker.size(), script_safe_json(json{{"label", label}, {"token", token}}));
  return script;
}

std::string inject_host_script(std::string_view html, const std::string& script_src) {
  const std::string tag = "<script src=\"" + script_src + "\"></script>";
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
  // The end of the first opening tag named `tag` ("<head>" or "<head ...>"), or npos.
  auto after_tag = [&](std::string_view tag) -> std::size_t {
    for (std::size_t i = 0; i + tag.size() + 1 < html.size(); ++i) {
      if (html[i] != '<') continue;
      bool match = true;
      for (std::size_t k = 0; k < tag.size(); ++k) {
        if (lower(html[i + 1 + k]) != tag[k]) {
          match = false;
          break;
        }
      }
      if (!match) continue;
      char next = html[i + 1 + tag.size()];
      if (next != '>' && next != ' ' && next != '\t' && next != '\n' && next != '\r') continue;
      auto close = html.find('>', i);
      return close == std::string_view::npos ? std::string_view::npos : close + 1;
    }
    return std::string_view::npos;
  };
  std::size_t at = after_tag("head");
  if (at == std::string_view::npos) at = after_tag("html");
  if (at == std::string_view::npos) {
    // No head or html element: put the script first, after a doctype if there is one.
    at = 0;
    if (html.size() >= 2 && html[0] == '<' && html[1] == '!') {
      auto close = html.find('>');
      if (close != std::string_view::npos) at = close + 1;
    }
  }
  std::string out;
  out.reserve(html.size() + tag.size());
  out.append(html.substr(0, at));
  out.append(tag);
  out.append(html.substr(at));
  return out;
}

}  // namespace kivo::testhost
