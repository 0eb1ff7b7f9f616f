/*
 * Reads, validates and saves the shared map preferences stored under "mapPrefs". map_prefs_read
 * always rebuilds the full set of members, filling in defaults. map_prefs_update starts from that
 * read, overlays the valid members of a patch, stores the whole object and emits it.
 * toggle_map_rotation is a read followed by a one-member update.
 */
#include "app/map_prefs.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 5> switches{"agua", "nomes", "zonas", "pois", "girar"};
constexpr std::array<std::string_view, 3> effects{"padrao", "melhorado", "tema"};
// The zoom is clamped to [0.006, 0.2] both on read and on update; a missing zoom becomes 0.045.
constexpr double zoom_default = 0.045, zoom_min = 0.006, zoom_max = 0.2;
// Patch offsets whose absolute value is above 5 are ignored, not clamped; stored offsets are not
// checked against this limit on read.
constexpr double offset_limit = 5;

// Returns null for a non-object or a missing key, so callers need only one check.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool is_effect(const Json* value) {
  return value && value->is_string() &&
         std::ranges::find(effects, value->get_ref<const std::string&>()) != effects.end();
}

// A checkpoint is an object whose x and y are both numbers.
bool is_checkpoint(const Json& value) {
  const Json* x = member(value, "x");
  const Json* y = member(value, "y");
  return x && y && x->is_number() && y->is_number();
}

}  // namespace

Json map_prefs_read(const SettingsStore& store) {
  const Json stored = settings_get_path(store, {"mapPrefs"});
  auto number = [&](std::string_view key) -> std::optional<double> {
    const Json* value = member(stored, key);
    return value ? json_number(*value) : std::nullopt;
  };

  Json prefs = Json::object();
  prefs["offX"] = number("offX").value_or(0.0);
  prefs["offY"] = number("offY").value_or(0.0);
  for (std::string_view key : switches) {
    const Json* value = member(stored, key);
    // A switch is true only when it is stored as boolean true; a missing switch or a string such
    // as "true" reads as false.
    prefs[key] = value && value->is_boolean() && value->get<bool>();
  }
  // Worked example: a stored mmZoom of 0.5 reads as 0.2, and an absent one reads as 0.045.
  prefs["mmZoom"] = std::clamp(number("mmZoom").value_or(zoom_default), zoom_min, zoom_max);
  const Json* effect = member(stored, "efeito");
  prefs["efeito"] = is_effect(effect) ? *effect : Json("melhorado");
  const Json* checkpoint = member(stored, "checkpoint");
  if (checkpoint && is_checkpoint(*checkpoint)) {
    // Only x and y are copied, so extra members of a stored checkpoint are dropped on read.
    prefs["checkpoint"] = Json{{"x", *json_number(checkpoint->at("x"))},
                               {"y", *json_number(checkpoint->at("y"))}};
  } else {
    prefs["checkpoint"] = nullptr;
  }
  return prefs;
}

Json map_prefs_update(SettingsStore& store, Emitter& emitter, const Json& patch) {
  // The patch is applied to the normalised read, so every save rewrites the full object, defaults
  // included.
  Json current = map_prefs_read(store);
  // A patch that is not an object changes nothing, but the current preferences are still stored
  // and emitted.
  if (patch.is_object()) {
    for (std::string_view key : {"offX", "offY"}) {
      const Json* value = member(patch, key);
      // Example: offX 3 replaces the value, offX -6 keeps the old one, and a non-number is
      // skipped.
      if (auto v = value ? json_number(*value) : std::nullopt; v && std::fabs(*v) <= offset_limit) {
        current[key] = *v;
      }
    }
    if (const Json* value = member(patch, "mmZoom"); value) {
      if (auto v = json_number(*value)) current["mmZoom"] = std::clamp(*v, zoom_min, zoom_max);
    }
    if (const Json* value = member(patch, "efeito"); is_effect(value)) current["efeito"] = *value;
    for (std::string_view key : switches) {
      if (const Json* value = member(patch, key); value && value->is_boolean()) current[key] = *value;
    }
    // A page removes the checkpoint with null (or anything that is not one);
    // a valid one is kept exactly as sent until the next read normalises it.
    if (const Json* value = member(patch, "checkpoint")) {
      current["checkpoint"] = is_checkpoint(*value) ? *value : Json(nullptr);
    }
  }
  settings_set_key(store, "mapPrefs", current);
  emitter.emit("map-prefs", current);
  return current;
}

Json toggle_map_rotation(SettingsStore& store, Emitter& emitter) {
  // The read always yields a boolean "girar", so get<bool> cannot fail here.
  const bool rotating = map_prefs_read(store)["girar"].get<bool>();
  return map_prefs_update(store, emitter, Json{{"girar", !rotating}});
}
