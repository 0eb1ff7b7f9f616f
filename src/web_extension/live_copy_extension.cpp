// Runs inside the web process. Hands each live copy the program sends as a
// page message to the page's own delivery function: a script call per copy
// is compiled, run and answered each time, and live copies come up to 125
// times a second. Only the program's own pages are handed anything.

#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view own_pages = "zorb://localhost/";

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (std::string_view(webkit_user_message_get_name(message)) != "live-copy") return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  const char* uri = webkit_web_page_get_uri(page);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ss)")) || !uri ||
      !std::string_view(uri).starts_with(own_pages)) {
    return TRUE;
  }
  const char* event = nullptr;
  const char* payload = nullptr;
  g_variant_get(parameters, "(&s&s)", &event, &payload);
  // The frame API is the only way to a page's script context in this API
  // version; its replacement exists only in the newer one.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSCContext* context = webkit_frame_get_js_context(webkit_web_page_get_main_frame(page));
  G_GNUC_END_IGNORE_DEPRECATIONS
  JSCValue* deliver = jsc_context_get_value(context, "__skarvelDeliver");
  if (jsc_value_is_function(deliver)) {
    JSCValue* result = jsc_value_function_call(deliver, G_TYPE_STRING, event, G_TYPE_STRING, payload, G_TYPE_NONE);
    if (result) g_object_unref(result);
    jsc_context_clear_exception(context);
  }
  g_object_unref(deliver);
  g_object_unref(context);
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
  // From now on the view may send this page its live copies as messages.
  webkit_web_page_send_message_to_view(page, webkit_user_message_new("live-copy-ready", nullptr), nullptr, nullptr,
                                       nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
