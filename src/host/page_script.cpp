// The page host API, injected at document start into app-origin windows only.
// __KIVO_LABEL__ and __KIVO_EVENTS__ are replaced per window.
#include "host/page_script.hpp"

namespace kivo::host {

// Gives the page a frozen window.__kivoHost object that talks to the native side. Calls travel as
// JSON text through the kivo message handler, and the reply settles a promise: one with an error
// key rejects with that value, any other yields its value field. Event listeners live in a map
// inside the page, filled by listen and called by __event, while emit and emitTo send messages
// out. The script also replaces alert and confirm with native requests and sends certain link
// clicks out as open_url. It does nothing without the handler or when the object already exists.
const char* const kPageScript = R"JS((() => {
  if (window.__kivoHost) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kivo;
  if (!handler) return;
  const label = __KIVO_LABEL__;
  const eventsAllowed = __KIVO_EVENTS__;
  const send = (message) =>
    handler.postMessage(JSON.stringify(message)).then((text) => {
      const answer = JSON.parse(text);
      if (answer && Object.prototype.hasOwnProperty.call(answer, 'error')) throw answer.error;
      return answer ? answer.value : null;
    });
  const denied = (command) => Promise.reject('Command ' + command + ' not allowed by ACL');
  const validName = (name) => typeof name === 'string' && /^[A-Za-z0-9\-\/:_]+$/.test(name);
  const listeners = new Map();
  let nextId = 1;

  const host = {
    label,
    invoke: (cmd, args) => send({ op: 'invoke', cmd: String(cmd), args: args === undefined ? {} : args }),
    listen: (event, callback) => {
      if (!eventsAllowed) return denied('plugin:event|listen');
      if (!validName(event)) return Promise.reject('invalid event name: ' + event);
      if (typeof callback !== 'function') return Promise.reject('listen needs a callback function');
      const id = nextId++;
      listeners.set(id, { event, callback });
      return Promise.resolve(id);
    },
    unlisten: (event, id) => {
      if (!eventsAllowed) return denied('plugin:event|unlisten');
      listeners.delete(id);
      return Promise.resolve();
    },
    emit: (event, payload) => {
      if (!eventsAllowed) return denied('plugin:event|emit');
      return send({ op: 'emit', event: String(event), payload: payload === undefined ? null : payload });
    },
    emitTo: (target, event, payload) => {
      if (!eventsAllowed) return denied('plugin:event|emit_to');
      return send({ op: 'emit_to', target: String(target), event: String(event),
                    payload: payload === undefined ? null : payload });
    },
    convertFileSrc: (path) => 'asset://localhost/' + encodeURIComponent(String(path)),
    dialog: {
      open: (options) => send({ op: 'dialog_open', options: options || {} }),
      save: (options) => send({ op: 'dialog_save', options: options || {} }),
    },
    __event: (event, payload) => {
      for (const [id, entry] of Array.from(listeners)) {
        if (entry.event !== event || !listeners.has(id)) continue;
        try { entry.callback(payload, { event, id }); } catch (e) { console.error(e); }
      }
    },
  };
  Object.freeze(host.dialog);
  Object.defineProperty(window, '__kivoHost', { value: Object.freeze(host), writable: false, configurable: false });

  // Native message boxes; confirm answers with a promise of a boolean.
  window.alert = (message) => { send({ op: 'alert', message: message === undefined ? '' : String(message) }); };
  window.confirm = (message) => send({ op: 'confirm', message: message === undefined ? '' : String(message) });

  // Links with target "_blank", or Ctrl/Shift-clicked, open with the default handler.
  const external = /^(https?:\/\/|mailto:|tel:)/i;
  const openExternally = (url, via) => { send({ op: 'open_url', url, via }).catch((e) => console.error(e)); };
  const linkOf = (event) => {
    const path = event.composedPath ? event.composedPath() : [];
    for (const node of path) if (node && node.tagName === 'A' && node.href) return node;
    return event.target && event.target.closest ? event.target.closest('a[href]') : null;
  };
  window.addEventListener('click', (event) => {
    if (event.button !== 0) return;
    const link = linkOf(event);
    if (!link) return;
    const url = link.href;
    if (link.target === '_blank' && external.test(url)) {
      event.preventDefault();
      openExternally(url, 'shell');
      return;
    }
    if (event.defaultPrevented || event.metaKey || event.altKey) return;
    if ((link.target === '_blank' || event.ctrlKey || event.shiftKey) && /^(https?:|mailto:|tel:)/i.test(url)) {
      event.preventDefault();
      openExternally(url, 'opener');
    }
  });
})();
)JS";

}  // namespace kivo::host
