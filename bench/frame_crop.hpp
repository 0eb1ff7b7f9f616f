#pragma once
// A crop of a drawn game frame, as a capture of that region returns it:
// the screen benchmarks feed the readers the same bytes a capture would.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "frame.hpp"
#include "live/screen/hud_measure.hpp"
#include "live/screen/screen_pixels.hpp"

inline live::ScreenPixels crop(const game_scene::Frame& f, const live::ScreenBox& box,
                               std::vector<std::uint8_t>& buffer) {
  buffer.assign(static_cast<std::size_t>(box.width) * static_cast<std::size_t>(box.height) * 4, 0);
  for (int row = 0; row < box.height; ++row) {
    const int fy = box.y + row;
    if (fy < 0 || fy >= f.height) continue;
    const int x0 = std::max(box.x, 0), x1 = std::min(box.x + box.width, f.width);
    if (x1 <= x0) continue;
    std::memcpy(buffer.data() + (static_cast<std::size_t>(row) * static_cast<std::size_t>(box.width) +
                                 static_cast<std::size_t>(x0 - box.x)) * 4,
                f.bgrx.data() + (static_cast<std::size_t>(fy) * static_cast<std::size_t>(f.width) +
                                 static_cast<std::size_t>(x0)) * 4,
                static_cast<std::size_t>(x1 - x0) * 4);
  }
  return {box.x, box.y, static_cast<std::uint32_t>(box.width), static_cast<std::uint32_t>(box.height), buffer};
}
