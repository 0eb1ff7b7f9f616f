#pragma once
// The decisions of the set-up that only read the settings: which overlays
// the user switched on, what ZOR_SHOWALL pushes to each, and which known game
// builds the settings carry.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.hpp"

// The displays, in the order every step walks them.
inline constexpr std::array<std::string_view, 3> display_ids{"minimap", "coords", "stats"};

// An overlay counts as switched on unless `displays`.<id> is the boolean false.
bool overlay_switched_on(const Json& settings, std::string_view id);

// The theme for ZOR_SHOWALL: `displayThemes`.<id> when it is a text, else "jungle".
std::string showall_theme(const Json& settings, std::string_view id);

// The opacity for ZOR_SHOWALL: `displayOpacity`.<id> as a number clamped to
// 0.15 .. 1; 1 when missing, not a number or not finite.
double showall_opacity(const Json& settings, std::string_view id);

// A build id key: an optional "+", then one or more digits, within 64 bits.
std::optional<std::uint64_t> parse_build_id(std::string_view key);

using KnownBuildPairs = std::vector<std::pair<std::uint64_t, std::string>>;

// The pairs of `jogoBuilds` in key byte order, bad members skipped; nothing
// when the value is not an object.
std::optional<KnownBuildPairs> known_builds_from_settings(const Json& jogo_builds);
