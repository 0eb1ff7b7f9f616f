#pragma once
// Takes the status HUD's tables from a 1920 × 1080 screenshot of the real
// game (icons full, white theme): each icon's rows as the runs of white
// pixels inside its known bounds, and outline pairs — a bright outline
// pixel and one 2–4 px beside it on the dark side — spread over the
// outline, 195 side by side and 125 one above the other.

#include <optional>
#include <string>

#include "live/screen/screen_pixels.hpp"

namespace hud_tables {

// The tables in the text form of hud_tables.txt, or nothing (with `error`
// set) when the picture is not 1920 × 1080 or holds too few outline pairs
// or icon rows.
std::optional<std::string> extract_hud_tables(const live::ScreenPixels& screenshot, std::string& error);

}  // namespace hud_tables
