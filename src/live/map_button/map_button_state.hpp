#pragma once
// What the map-screen button's loop shares with the map panel and the
// commands: the game's last client rectangle, the game's interface colour,
// the last game window seen in front, and the panel's flags and times (on
// the button's clock; 0 = never).

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "live/game/panel_times.hpp"
#include "live/screen/tab_bar.hpp"
#include "live/services.hpp"

namespace live {

// Whole milliseconds since the clock's first use, plus 1.
std::uint64_t tabbtn_clock_ms();

class SharedGameRect {
 public:
  std::optional<GameRect> get() const {
    std::lock_guard guard(lock_);
    return rect_;
  }
  void set(const GameRect& rect) {
    std::lock_guard guard(lock_);
    rect_ = rect;
  }

 private:
  mutable std::mutex lock_;
  std::optional<GameRect> rect_;
};

class SharedColour {
 public:
  Rgb get() const {
    std::lock_guard guard(lock_);
    return colour_;
  }
  // True when the colour changed.
  bool set(Rgb colour) {
    std::lock_guard guard(lock_);
    const bool changed = !(colour_ == colour);
    colour_ = colour;
    return changed;
  }

 private:
  mutable std::mutex lock_;
  Rgb colour_{0x6f, 0xe9, 0xdf};
};

inline SharedGameRect GAME_RECT;
inline SharedColour TABBTN_COLOR;
inline std::atomic<std::uint64_t> GAME_HWND{0};
inline std::atomic<std::uint64_t> PANEL_GEN{0};
inline std::atomic<std::uint64_t> PANEL_BLUR_CLOSE_MS{0};
inline std::atomic<bool> PANEL_FOCUS_SEEN{false};

// {"aberto": PANEL_OPEN, "cor": "#rrggbb"}
Json tabbtn_state_json();

}  // namespace live
