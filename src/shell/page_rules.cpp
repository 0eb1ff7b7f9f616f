/*
 * Holds the shell's page policy as plain functions: valid event names, which URIs count as local,
 * how navigations and main-frame documents are judged, and how the page API script is built.
 * make_invoke_key draws a random key for each process. page_api_script embeds that key in the
 * script, whose invoke attaches it to every message it posts.
 */
#include "shell/page_rules.hpp"

#include <sodium.h>

#include <array>

#include "config/services.hpp"
#include "config/shell.hpp"

namespace shell {

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    // Only ASCII letters, digits, colon, underscore and hyphen pass: "map:open-1" is valid, while
    // "a b" or "é" fail on their first bad character.
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == ':' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool is_local_page(std::string_view uri) {
  // A plain prefix test, so any path or query after either origin still counts as local.
  return uri.starts_with(config::page_origin) || uri.starts_with(config::builtin_origin);
}

NavigationVerdict navigation_verdict(std::string_view uri, bool link_clicked) {
  const std::string site = std::string("https://") + config::site_host + "/";
  // The site must match scheme, host and trailing slash exactly. From there a clicked link goes to
  // the browser, while other loads of it, such as frames, are allowed.
  if (uri.starts_with(site)) return link_clicked ? NavigationVerdict::open_in_browser : NavigationVerdict::allow;
  // Local pages and blank or srcdoc frames load whether a link was clicked or not.
  if (is_local_page(uri) || uri == "about:blank" || uri == "about:srcdoc") return NavigationVerdict::allow;
  return NavigationVerdict::refuse;
}

// A main frame may hold only a local page; blank, srcdoc and the maker's site are refused there,
// unlike in navigation_verdict.
bool allowed_window_document(std::string_view uri) { return is_local_page(uri); }

std::string make_invoke_key() {
  std::array<unsigned char, 16> raw{};
  randombytes_buf(raw.data(), raw.size());
  std::array<char, raw.size() * 2 + 1> hex{};
  // 16 random bytes become 32 lowercase hex characters plus a terminator, which is why hex holds
  // 33 bytes.
  sodium_bin2hex(hex.data(), hex.size(), raw.data(), raw.size());
  return std::string(hex.data());
}

namespace {

// Runs at document start in top frames. Payloads arrive as JSON text through
// a function call, never as script text; the channel and the key stay in this
// closure.
constexpr std::string_view api_template = R"JS((() => {
  'use strict';
  const where = window.location;
  if (where.host !== 'localhost' || (where.protocol !== 'zorb:' && where.protocol !== 'zorbapp:')) return;
  if (!(document instanceof HTMLDocument) || document.contentType !== 'text/html') return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.skarvel;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const key = '@KEY@';
  const text = (e) => (e instanceof Error ? e.message : String(e));
  const invoke = (cmd, args) => {
    try {
      return post({ key, cmd: String(cmd), args: args === undefined ? null : args })
        .catch((e) => { throw text(e); });
    } catch (e) {
      return Promise.reject(text(e));
    }
  };
  const listeners = new Map();
  const listen = (event, callback) => {
    const name = String(event);
    let set = listeners.get(name);
    let ready;
    if (!set) {
      set = new Set();
      listeners.set(name, set);
      ready = invoke('event:listen', { event: name });
    } else {
      ready = Promise.resolve(null);
    }
    const entry = { callback };
    set.add(entry);
    const unlisten = () => {
      if (set.delete(entry) && set.size === 0 && listeners.get(name) === set) {
        listeners.delete(name);
        invoke('event:unlisten', { event: name }).catch(() => {});
      }
    };
    unlisten.ready = ready;
    return unlisten;
  };
  const emit = (event, payload) =>
    invoke('event:emit', { event: String(event), payload: payload === undefined ? null : payload });
  const deliver = (event, payloadText) => {
    const set = listeners.get(event);
    if (!set) return false;
    const payload = JSON.parse(payloadText);
    for (const { callback } of [...set]) {
      try { callback(payload); } catch (e) { setTimeout(() => { throw e; }); }
    }
    return true;
  };
  Object.defineProperty(window, '__skarvelDeliver', { value: deliver });
  Object.defineProperty(window, 'skarvel', {
    value: Object.freeze({ invoke, listen, emit }),
    enumerable: true,
  });
})();
)JS";

}  // namespace

std::string page_api_script(std::string_view invoke_key) {
  std::string script(api_template);
  const auto at = script.find("@KEY@");
  // The template holds the five-character marker "@KEY@" once, inside a single-quoted JS string.
  // The key goes in as-is, which is why it must be hex text.
  script.replace(at, 5, invoke_key);
  return script;
}

}  // namespace shell
