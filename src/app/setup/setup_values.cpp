/*
 * Reads settings values for the set-up, each falling back to a fixed default instead of failing: a
 * missing, wrongly typed or out-of-range member gives the default, and build keys that do not
 * parse are dropped.
 */
#include "app/setup/setup_values.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "gate/version_text.hpp"

namespace {

// The member `outer`.`inner`, or null.
Json member(const Json& settings, std::string_view outer, std::string_view inner) {
  // A non-object at either level, or a missing key, gives null; overlay_switched_on then counts
  // the overlay on, and the theme and opacity take their defaults.
  if (!settings.is_object() || !settings.contains(outer)) return nullptr;
  const Json& table = settings[std::string(outer)];
  if (!table.is_object() || !table.contains(inner)) return nullptr;
  return table[std::string(inner)];
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool overlay_switched_on(const Json& settings, std::string_view id) {
  const Json value = member(settings, "displays", id);
  // Only an explicit false switches an overlay off: 0, "false" or null all count as on.
  return !(value.is_boolean() && !value.get<bool>());
}

std::string showall_theme(const Json& settings, std::string_view id) {
  const Json value = member(settings, "displayThemes", id);
  return value.is_string() ? value.get<std::string>() : "jungle";
}

double showall_opacity(const Json& settings, std::string_view id) {
  const auto value = json_number(member(settings, "displayOpacity", id));
  if (!value || !std::isfinite(*value)) return 1.0;
  // For example, 0.05 becomes 0.15 and 2 becomes 1.
  return std::clamp(*value, 0.15, 1.0);
}

std::optional<std::uint64_t> parse_build_id(std::string_view key) {
  if (key.starts_with('+')) key.remove_prefix(1);
  // all_digits rejects an empty key, a second sign or a "-"; from_chars then fails only on values
  // over 64 bits, such as "18446744073709551616".
  if (!all_digits(key)) return std::nullopt;
  std::uint64_t id = 0;
  const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), id);
  if (error != std::errc() || end != key.data() + key.size()) return std::nullopt;
  return id;
}

std::optional<KnownBuildPairs> known_builds_from_settings(const Json& jogo_builds) {
  if (!jogo_builds.is_object()) return std::nullopt;
  KnownBuildPairs pairs;
  for (const auto& [key, value] : jogo_builds.items()) {
    const auto id = parse_build_id(key);
    // Keys "5" and "+5" both give id 5, so one id can appear twice in the list.
    if (id && value.is_string() && is_version_text(value.get_ref<const std::string&>()))
      pairs.emplace_back(*id, value.get<std::string>());
  }
  // An object with no usable members still gives an empty list, not nothing.
  return pairs;
}
