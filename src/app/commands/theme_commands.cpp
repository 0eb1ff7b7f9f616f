// The overlays' colour themes and opacity.

#include <algorithm>
#include <cmath>

#include "app/commands/bodies.hpp"
#include "core/themes.hpp"

namespace commands {
namespace {

double clamp_opacity(double v) { return std::isfinite(v) ? std::clamp(v, 0.15, 1.0) : 1.0; }

// Entries without a string "id" never match. The whole list is scanned on each call.
bool is_theme_id(std::string_view theme_id) {
  for (const Json& info : theme_list()) {
    const auto it = info.find("id");
    if (it != info.end() && it->is_string() && it->get_ref<const std::string&>() == theme_id) return true;
  }
  return false;
}

}  // namespace

Json get_themes() { return theme_list(); }

Json get_theme_vars(Context& c, std::string_view id) {
  const Json stored = settings_get_path(c.settings(), {"displayThemes", id});
  // A missing or non-string stored theme falls back to "jungle".
  return theme_vars(stored.is_string() ? stored.get_ref<const std::string&>() : "jungle");
}

bool set_display_theme(Context& c, std::string_view id, std::string_view theme_id) {
  // Both ids are checked before anything is written, so an unknown theme is neither stored nor
  // sent.
  if (!live::is_display_id(id) || !is_theme_id(theme_id)) return false;
  set_settings_entry(c.settings(), "displayThemes", id, std::string(theme_id));
  c.live.emit_theme_update(id, theme_vars(theme_id));
  return true;
}

double get_display_opacity(Context& c, std::string_view id) {
  // A stored value that is not a number reads as 1.0, and stored numbers are clamped again on the
  // way out.
  return clamp_opacity(json_number(settings_get_path(c.settings(), {"displayOpacity", id})).value_or(1.0));
}

bool set_display_opacity(Context& c, std::string_view id, double v) {
  if (!live::is_display_id(id)) return false;
  const double opacity = clamp_opacity(v);
  set_settings_entry(c.settings(), "displayOpacity", id, opacity);
  c.live.emit_opacity_update(id, opacity);
  return true;
}

}  // namespace commands
