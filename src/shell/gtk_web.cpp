// Web side: the web context, the page schemes, web views, the command bridge,
// the built-in commands and event delivery to pages.

#include <gdk/gdkx.h>

#include <cstdio>

#include "config/services.hpp"

#include "config/shell.hpp"
#include "shell/engine_policy.hpp"
#include "shell/gtk_shell_impl.hpp"
#include "shell/page_painting.hpp"
#include "shell/page_rules.hpp"

namespace shell {

namespace {

using Impl = GtkShell::Impl;

// User data for both scheme registrations; `builtin` picks serve_builtin or serve_page per
// request. It is trivially destructible, so plain operator delete frees it.
struct SchemeBinding {
  Impl* impl;
  bool builtin;
};

// Always answers 200. With no handler configured, the body is empty and typed text/plain. A null
// path becomes "". g_bytes_new copies the body, so `answer` may go out of scope once the response
// is built.
void answer_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* binding = static_cast<SchemeBinding*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const auto& handler = binding->builtin ? binding->impl->config.serve_builtin : binding->impl->config.serve_page;
  SchemeAnswer answer;
  if (handler) {
    answer = handler(path ? path : "");
  } else {
    answer.content_type = "text/plain";
  }
  auto* bytes = g_bytes_new(answer.body.data(), answer.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Handler headers are appended, so a repeated name produces several header lines.
  for (const auto& [name, value] : answer.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  // Returning TRUE means this code decided; FALSE leaves the engine's default. New-window requests
  // are always ignored.
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // Whether the user clicked a link is passed to navigation_verdict along with the URI; a null
      // URI is refused.
      const bool link = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
      switch (uri ? navigation_verdict(uri, link) : NavigationVerdict::refuse) {
        case NavigationVerdict::allow:
          return FALSE;
        case NavigationVerdict::open_in_browser:
          // The URI is opened outside the app, and the view itself still ignores the navigation.
          static_cast<Impl*>(data)->owner.open_uri(uri);
          break;
        case NavigationVerdict::refuse:
          break;
      }
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      // Only here does the engine say which frame loads.
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      // Only a main-frame document that allowed_window_document rejects is blocked; subresources
      // and subframe documents pass.
      if (webkit_response_policy_decision_is_main_frame_main_resource(response) &&
          (!uri || !allowed_window_document(uri))) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

// Returning null from "create" refuses any new view, backing the ignored new-window decisions.
GtkWidget* refuse_new_window(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Holds the label rather than a ShellWindow pointer, so a window that has closed is found missing
// through find().
struct ViewBinding {
  Impl* impl;
  std::string label;
};

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data);

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* b = static_cast<ViewBinding*>(data);
  // Only WEBKIT_LOAD_COMMITTED matters, the point where a new document replaces the old one.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // A new document listens to nothing until its script says so, and what
  // the old one created is gone with it.
  if (ShellWindow* w = b->impl->find(b->label)) {
    Impl::page_listens_anew(*w);
    b->impl->builtins.page_gone(b->label);
  }
}

void free_view_binding(gpointer data, GClosure*) { delete static_cast<ViewBinding*>(data); }

// Every termination is forwarded; web_process_gone filters by reason.
void on_web_process_gone(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  static_cast<Impl*>(data)->web_process_gone(view, reason);
}

// Undefined, unserializable or unparsable values all become JSON null.
Json json_of(JSCValue* value) {
  if (!value || jsc_value_is_undefined(value)) return nullptr;
  char* text = jsc_value_to_json(value, 0);
  if (!text) return nullptr;
  Json out = json_parse(text).value_or(Json());
  g_free(text);
  return out;
}

// Replies on the main thread, once; a responder dropped without an answer
// releases the page's call unanswered.
struct PendingReply {
  // A reference of its own, released in the destructor.
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  Impl* impl;
  // Atomic because answers may come from any thread; only the first exchange sees false.
  std::atomic<bool> answered{false};

  // The last shared_ptr may drop on any thread, so the unrefs are posted to the main thread. The
  // pointers are copied first because `this` is gone when the work runs.
  ~PendingReply() {
    auto* r = reply;
    auto* c = context;
    impl->run_on_main([r, c] {
      webkit_script_message_reply_unref(r);
      g_object_unref(c);
    });
  }
};

void send_reply(const std::shared_ptr<PendingReply>& pending, const CommandResult& result) {
  // A second answer is dropped.
  if (pending->answered.exchange(true)) return;
  // The closure copies both the pending reply and the result, keeping the reply alive until it is
  // sent on the main thread.
  pending->impl->run_on_main([pending, result] {
    if (result.ok) {
      const std::string text = json_text(result.value);
      JSCValue* value = jsc_value_new_from_json(pending->context, text.c_str());
      webkit_script_message_reply_return_value(pending->reply, value);
      g_object_unref(value);
    } else {
      webkit_script_message_reply_return_error_message(pending->reply, result.error.c_str());
    }
  });
}

// TRUE: the message is handled here, answered now or later through a
// reference the pending reply keeps.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
  // A message from a window already closed gets an error reply.
  auto* b = static_cast<ViewBinding*>(data);
  ShellWindow* w = b->impl->find(b->label);
  if (!w) {
    webkit_script_message_reply_return_error_message(reply, "caller is not a window");
    return TRUE;
  }
  b->impl->on_message(*w, message, reply);
  return TRUE;
}

}  // namespace

void GtkShell::Impl::init_web_context() {
  // With data_dir, storage lives under data_dir/data and data_dir/cache; without it, storage is
  // ephemeral. The unref after construction drops only this function's reference.
  WebKitWebsiteDataManager* data = nullptr;
  if (config.data_dir) {
    const std::string base = (*config.data_dir / "data").string();
    const std::string cache = (*config.data_dir / "cache").string();
    data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                           cache.c_str(), nullptr);
  } else {
    data = webkit_website_data_manager_new_ephemeral();
  }
  context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, nullptr));
  g_object_unref(data);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Registers both schemes, each with its own binding, as secure and CORS-enabled.
  for (bool builtin : {false, true}) {
    const std::string scheme(builtin ? config::builtin_scheme : config::page_scheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), answer_scheme,
                                           new SchemeBinding{this, builtin}, operator delete);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }
}

WebKitWebView* GtkShell::Impl::new_view(ShellWindow& w) {
  // Script order matters: the top-frame bridge carrying the invoke key comes first, then the
  // freeze in every frame.
  w.content = webkit_user_content_manager_new();
  const std::string api = page_api_script(invoke_key);
  WebKitUserScript* bridge = webkit_user_script_new(api.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(w.content, bridge);
  webkit_user_script_unref(bridge);
  // After the bridge: no page script can add to the base prototype.
  WebKitUserScript* freeze =
      webkit_user_script_new("Object.freeze(Object.prototype);", WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(w.content, freeze);
  webkit_user_script_unref(freeze);
  webkit_user_content_manager_register_script_message_handler_with_reply(w.content, "skarvel", nullptr);
  // The binding is freed with the signal connection; replies go through on_script_message.
  g_signal_connect_data(w.content, "script-message-with-reply-received::skarvel", G_CALLBACK(on_script_message),
                        new ViewBinding{this, w.label}, free_view_binding, GConnectFlags{});

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, config.page_console);
  // Overlays draw live data while hidden or covered.
  disable_background_throttling(settings);
  if (pages_painted_by_processor()) draw_canvases_with_processor(settings);
  // The acceleration policy depends on whether the window is transparent.
  webkit_settings_set_hardware_acceleration_policy(settings, acceleration_policy(w.options.transparent));
  // Every view after the first is related to it, so all share one web process.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", w.content, "settings",
                                            settings, root_view ? "related-view" : "web-context",
                                            root_view ? static_cast<gpointer>(root_view) : static_cast<gpointer>(context),
                                            nullptr));
  g_object_unref(settings);
  // w.content is kept only as a borrowed pointer.
  g_object_unref(w.content);
  // The first view ever made becomes the root, with an extra reference. That lets it outlive its
  // window and still anchor later views, including the ones recovery builds.
  if (!root_view) root_view = WEBKIT_WEB_VIEW(g_object_ref(view));
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "create", G_CALLBACK(refuse_new_window), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_gone), this);
  g_signal_connect_data(view, "load-changed", G_CALLBACK(on_load_changed), new ViewBinding{this, w.label},
                        free_view_binding, GConnectFlags{});
  return view;
}

// Checks run in order: local page URI, a JSON object, a matching invoke key, a nonempty string
// "cmd". The first failing check sets the error text.
void GtkShell::Impl::on_message(ShellWindow& w, JSCValue* message, WebKitScriptMessageReply* reply) {
  const char* uri = webkit_web_view_get_uri(w.view);
  // Only the program's own pages, through the script this process gave them.
  if (!uri || !is_local_page(uri)) {
    webkit_script_message_reply_return_error_message(reply, "refused: not a local page");
    return;
  }
  const Json call = json_of(message);
  if (!call.is_object()) {
    // Also what a call nested beyond the JSON depth bound becomes.
    webkit_script_message_reply_return_error_message(reply, "refused: invalid call");
    return;
  }
  if (!call.contains("key") || call["key"] != invoke_key) {
    webkit_script_message_reply_return_error_message(reply, "refused: invalid invoke key");
    return;
  }
  if (!call.contains("cmd") || !call["cmd"].is_string() || call["cmd"].get_ref<const std::string&>().empty()) {
    webkit_script_message_reply_return_error_message(reply, "refused: missing command name");
    return;
  }
  const std::string command = call["cmd"];
  // A missing or null "args" becomes an empty object.
  Json args = call.contains("args") && !call["args"].is_null() ? call["args"] : Json::object();

  // A name with ":", such as "tray:new", is a built-in, answered synchronously here. Other names
  // go to command_handler, which may answer later.
  if (command.find(':') != std::string::npos) {
    const CommandResult result = builtins.invoke(w.label, command, args);
    if (result.ok) {
      const std::string text = json_text(result.value);
      JSCValue* value = jsc_value_new_from_json(jsc_value_get_context(message), text.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
    } else {
      webkit_script_message_reply_return_error_message(reply, result.error.c_str());
    }
    return;
  }

  if (!config.command_handler) {
    webkit_script_message_reply_return_error_message(reply, no_such_command(command).c_str());
    return;
  }
  // The shared_ptr keeps the reply and JSC context alive for as long as any copy of the callback
  // exists. If the handler drops the callback unanswered, the destructor releases the page's call.
  auto pending = std::shared_ptr<PendingReply>(new PendingReply{
      webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))), this});
  Invocation invocation{command, std::move(args), w.label};
  config.command_handler(invocation, [pending](CommandResult result) { send_reply(pending, result); });
}

// An empty event means a new document, so the listened set and every live copy are forgotten. A
// named event loses only its live copy, so the next copy goes out even if it is unchanged.
void GtkShell::Impl::page_listens_anew(ShellWindow& w, std::string_view event) {
  if (event.empty()) {
    w.listened.clear();
    w.last_copy.clear();
  } else if (auto it = w.last_copy.find(event); it != w.last_copy.end()) {
    w.last_copy.erase(it);
  }
}

void GtkShell::Impl::deliver(std::string_view target, const std::string& event, const std::string& payload_text,
                             std::optional<Repeat> live_copy) {
  // Everything runs on the main thread, which owns `windows`. The target is copied into a string
  // because the caller's view may dangle by then.
  run_on_main([this, target = std::string(target), event, payload_text, live_copy] {
    // One argument set for every listening page. The engine only borrows it,
    // so it is owned here (sunk) and released after the calls; a floating
    // value handed over as is would never be freed.
    GVariant* args = nullptr;
    for (auto& [label, w] : windows) {
      if (!target.empty() && label != target) continue;
      if (!w->listened.contains(event)) continue;
      if (live_copy) {
        // Decided here, on the main thread, in the order the copies go out.
        auto [last, fresh] = w->last_copy.try_emplace(event, payload_text);
        if (!fresh) {
          if (*live_copy == Repeat::skip && last->second == payload_text) continue;
          last->second = payload_text;
        }
      }
      // Built lazily, only once some page will receive it, and then shared by all the calls.
      if (!args) {
        GVariantDict dict;
        g_variant_dict_init(&dict, nullptr);
        g_variant_dict_insert(&dict, "e", "s", event.c_str());
        g_variant_dict_insert(&dict, "p", "s", payload_text.c_str());
        args = g_variant_ref_sink(g_variant_dict_end(&dict));
      }
      // Fire-and-forget: no result is awaited. A page without the delivery function makes the call
      // return false.
      webkit_web_view_call_async_javascript_function(
          w->view, "return window.__skarvelDeliver ? window.__skarvelDeliver(e, p) : false;", -1, args, nullptr,
          nullptr, nullptr, nullptr, nullptr);
    }
    if (args) g_variant_unref(args);
  });
}

}  // namespace shell
