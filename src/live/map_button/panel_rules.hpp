#pragma once
// The map panel's geometry and its click rule. Pure.

#include <cstdint>
#include <optional>
#include <utility>

#include "live/services.hpp"

namespace live {

// The panel window for a game client: content centred in the client, a
// border of `margin` (16…120, times the scale) around it.
PanelRect map_panel_rect(const GameRect& client, double scale, double margin);

// The button's centre relative to the panel's top-left corner, in the
// panel's logical pixels; nothing for a client smaller than 320 × 200.
// Either value may be non-finite (then the page gets null for it).
std::optional<std::pair<double, double>> panel_origin(const GameRect& client, const PanelRect& panel, double u,
                                                      double scale);

// A click on the button right after the panel closed because it lost the
// focus is the same click that took the focus: it must not reopen it.
inline bool click_debounced(std::uint64_t blur_close_ms, std::uint64_t now_ms) {
  return blur_close_ms != 0 && (now_ms > blur_close_ms ? now_ms - blur_close_ms : 0) < 300;
}

}  // namespace live
