#include "live/map_button/button_rules.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace live {
namespace {

std::int32_t to_i32(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<std::int32_t>(std::clamp(v, double{std::numeric_limits<std::int32_t>::min()},
                                              double{std::numeric_limits<std::int32_t>::max()}));
}
std::uint32_t to_u32(double v) {
  if (!(v > 0)) return 0;
  return static_cast<std::uint32_t>(std::min(v, double{std::numeric_limits<std::uint32_t>::max()}));
}

}  // namespace

std::optional<ButtonPlace> button_place(const GameRect& client, double u) {
  if (client.width < 320 || client.height < 200) return std::nullopt;
  const double k = client.height / 1080.0;
  const double width = std::isnan(u) ? 40.0 : std::clamp(u, 40.0, 900.0);
  return ButtonPlace{to_i32(client.x + std::round(302 * k)),
                     to_i32(static_cast<double>(client.y) + client.height - std::round(91 * k)),
                     to_u32(std::ceil(width * k)), to_u32(std::round(66 * k))};
}

ScanChoice scan_choice(const ScanInputs& in) {
  if (!in.game) return ScanChoice::skip;
  const bool known = in.last_tab_jogo.value_or(false);
  if (in.cursor == CursorVisibility::shown) {
    if (known && in.tick % 5 != 0) return ScanChoice::reuse;
    return ScanChoice::scan;
  }
  const bool just_closed = in.panel_closed_ms != 0 && elapsed_ms(in.now_ms, in.panel_closed_ms) < 2000;
  return known || just_closed ? ScanChoice::scan : ScanChoice::skip;
}

bool TabBarRuns::update(bool found, bool cursor_shown) {
  if (found) {
    if (found_run_ != std::numeric_limits<std::uint32_t>::max()) ++found_run_;
    miss_run_ = 0;
    last_found_ = true;
    return found_run_ >= 2;
  }
  ++miss_run_;
  last_found_ = false;
  if (miss_run_ == 1) {
    const bool present = found_run_ >= 2 && cursor_shown;
    if (!cursor_shown) found_run_ = 0;
    return present;
  }
  found_run_ = 0;
  return false;
}

bool tab_jogo_now(bool present, bool game, std::uint64_t last_coord_ms, std::uint64_t now_ms) {
  return present && game && last_coord_ms != 0 && elapsed_ms(now_ms, last_coord_ms) < 3001;
}

bool button_wanted(const WantInputs& in) {
  const bool just_closed = in.game && in.panel_closed_ms != 0 && elapsed_ms(in.now_ms, in.panel_closed_ms) < 400;
  return in.displays_allowed && (in.tab_jogo || in.panel_open || just_closed);
}

bool game_took_panel_focus(bool panel_open, bool game, bool focus_seen, std::uint64_t opened_ms,
                           std::uint64_t now_ms) {
  return panel_open && game && focus_seen && opened_ms != 0 && elapsed_ms(now_ms, opened_ms) >= 301;
}

}  // namespace live
