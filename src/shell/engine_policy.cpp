/*
 * Applies the engine settings declared in the header and clears website data under a deadline.
 * turn_off_features walks the engine's full feature list and disables each feature whose
 * identifier matches; an identifier the engine does not know matches nothing and is skipped.
 * clear_all_website_data races the engine's asynchronous clear against a GLib time-out. Both
 * callbacks share one PendingClear, whose finish lets only the first of them call done.
 */
#include "shell/engine_policy.hpp"

#include <memory>
#include <span>
#include <string_view>

namespace {

void turn_off_features(WebKitSettings* settings, std::span<const std::string_view> identifiers) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  const gsize count = webkit_feature_list_get_length(features);
  for (gsize i = 0; i < count; ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    const std::string_view id = webkit_feature_get_identifier(feature);
    for (const auto wanted : identifiers) {
      if (id == wanted) webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
  // The feature list is unreffed only after the loop, since the features taken from it are used
  // inside it.
  webkit_feature_list_unref(features);
}

// Shared by the engine's callback and the time-out; the first to come answers.
struct PendingClear {
  std::function<void(bool)> done;
  guint timeout_source = 0;

  // done is moved out and emptied before it runs, so a second finish, including one reached from
  // inside the callback, returns at the first check.
  void finish(bool cleared) {
    if (!done) return;
    auto callback = std::move(done);
    done = nullptr;
    callback(cleared);
  }
};

}  // namespace

void disable_background_throttling(WebKitSettings* settings) { turn_off_features(settings, background_features); }

void draw_canvases_with_processor(WebKitSettings* settings) { turn_off_features(settings, canvas_gl_features); }

WebKitHardwareAccelerationPolicy acceleration_policy(bool transparent) {
  return transparent ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
}

void clear_all_website_data(WebKitWebsiteDataManager* manager, unsigned timeout_ms,
                            std::function<void(bool cleared)> done) {
  // A null manager answers false at once, before this function returns.
  if (manager == nullptr) {
    done(false);
    return;
  }
  // Owned jointly by the two callbacks below; each holds one reference.
  auto* pending = new std::shared_ptr<PendingClear>(std::make_shared<PendingClear>());
  (*pending)->done = std::move(done);
  // The time-out source's own reference, dropped by the destroy notify below when the source is
  // removed, whether it fired or was cancelled.
  auto* for_timeout = new std::shared_ptr<PendingClear>(*pending);

  (*pending)->timeout_source = g_timeout_add_full(
      G_PRIORITY_DEFAULT, timeout_ms,
      [](gpointer data) -> gboolean {
        auto& state = *static_cast<std::shared_ptr<PendingClear>*>(data);
        // Zeroed so that the clear callback, coming later, does not try to remove a source that
        // has already ended.
        state->timeout_source = 0;
        state->finish(false);
        return G_SOURCE_REMOVE;
      },
      for_timeout, [](gpointer data) { delete static_cast<std::shared_ptr<PendingClear>*>(data); });

  webkit_website_data_manager_clear(
      manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Adopts the clear callback's reference, so it is freed when this callback returns.
        std::unique_ptr<std::shared_ptr<PendingClear>> state(static_cast<std::shared_ptr<PendingClear>*>(data));
        GError* error = nullptr;
        const bool cleared = webkit_website_data_manager_clear_finish(
                                 WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error) != FALSE;
        if (error) g_error_free(error);
        // Cancelling the timer runs its destroy notify, which drops only the timer's reference;
        // state still keeps the PendingClear alive for the finish below.
        if ((*state)->timeout_source != 0) {
          g_source_remove((*state)->timeout_source);
          (*state)->timeout_source = 0;
        }
        (*state)->finish(cleared);
      },
      pending);
}
