#include "live/overlays/overlays_follow_game.hpp"

#include <cstdint>
#include <limits>

#include "core/settings.hpp"
#include "live/overlays/overlay_windows.hpp"
#include "live/services.hpp"

namespace live {
namespace {

bool fits_i64_integer(const Json& value) {
  return value.is_number_integer() &&
         (!value.is_number_unsigned() ||
          value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
}

}  // namespace

void OverlaysFollowGame::game_monitor_changed(const Json& settings) {
  // A monitor the user chose keeps the overlays where they are. The windows
  // are placed on the main thread, in turn with a page's margins, which
  // shift them from where they are: placed from here, a place computed
  // before the margins came could land after their shift.
  if (fits_i64_integer(settings.value("monitor", Json()))) return;
  shell_.post([&shell = shell_, settings] { place_overlays(shell, settings); });
}

void OverlaysFollowGame::focus_ticked(bool focus_changed) {
  if (!focus_changed) return;
  const Json displays = settings_get_path(*state_.settings, {"displays"});
  for (const auto& row : display_table) {
    const bool switched_on = !(displays.is_object() && displays.value(row.id, Json()) == Json(false));
    apply_overlay_visibility(shell_, row.id, switched_on);
  }
}

}  // namespace live
