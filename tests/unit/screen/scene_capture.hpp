/*
 * Lets tests serve screen captures from a drawn frame placed at an origin on the screen. Each
 * capture copies the requested box pixel by pixel into one reused buffer and counts the call. The
 * fail flag makes captures return nothing.
 */
#pragma once
// A drawn game frame standing in for the screen: captures are crops of it,
// outside the frame black, as the real capture returns them.

#include <cstdint>
#include <optional>
#include <vector>

#include "frame.hpp"
#include "live/screen/hud_measure.hpp"

namespace screen_test {

class SceneScreen {
 public:
  explicit SceneScreen(game_scene::Frame frame, std::int32_t x = 0, std::int32_t y = 0)
      : frame_(std::move(frame)), x_(x), y_(y) {}

  // Empty or negative boxes and forced failures give no pixels but are still counted.
  std::optional<live::ScreenPixels> capture(const live::ScreenBox& box) {
    ++captures;
    if (fail) return std::nullopt;
    if (box.width <= 0 || box.height <= 0) return std::nullopt;
    // Zero-filling first is what leaves everything outside the frame black.
    buffer_.assign(static_cast<std::size_t>(box.width) * static_cast<std::size_t>(box.height) * 4, 0);
    for (std::int32_t row = 0; row < box.height; ++row) {
      for (std::int32_t col = 0; col < box.width; ++col) {
        // Screen to frame coordinates: with the frame at (100, 50), screen column 100 is frame
        // column 0.
        const std::int32_t fx = box.x + col - x_, fy = box.y + row - y_;
        if (fx < 0 || fy < 0 || fx >= frame_.width || fy >= frame_.height) continue;
        const auto from = (static_cast<std::size_t>(fy) * static_cast<std::size_t>(frame_.width) +
                           static_cast<std::size_t>(fx)) * 4;
        const auto to = (static_cast<std::size_t>(row) * static_cast<std::size_t>(box.width) +
                         static_cast<std::size_t>(col)) * 4;
        for (int i = 0; i < 4; ++i) buffer_[to + static_cast<std::size_t>(i)] = frame_.bgrx[from + static_cast<std::size_t>(i)];
      }
    }
    return live::ScreenPixels{box.x, box.y, static_cast<std::uint32_t>(box.width),
                              static_cast<std::uint32_t>(box.height), buffer_};
  }
  // The callable holds this, so the SceneScreen must outlive it.
  live::CaptureBox capture_box() {
    return [this](const live::ScreenBox& box) { return capture(box); };
  }
  game_scene::Frame& frame() { return frame_; }

  bool fail = false;
  int captures = 0;

 private:
  game_scene::Frame frame_;
  std::int32_t x_, y_;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace screen_test
