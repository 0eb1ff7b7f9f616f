#pragma once
// What the game watch loops ask of the desktop, behind one small interface so
// the loops can be driven by a fake in tests. The real one reads /proc, the X
// display (on the calling thread's own connection) and the game's files.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "live/game/game_window.hpp"

namespace live {

class GameDesktop {
 public:
  virtual ~GameDesktop() = default;
  virtual std::optional<std::int64_t> find_game_process() = 0;
  virtual std::optional<WindowId> find_game_window(std::int64_t pid) = 0;
  // The rectangle (physical pixels) of the monitor the window lies on.
  virtual std::optional<ScreenRect> window_monitor(WindowId window) = 0;
  virtual std::optional<std::filesystem::path> game_user_settings_path() = 0;
  virtual std::optional<std::int64_t> read_fullscreen_mode() = 0;

  virtual bool game_in_foreground() = 0;
  virtual bool own_ui_grace() = 0;
  virtual std::optional<ScreenRect> game_client_rect() = 0;
  // (visible, minimised) of a window, and its rectangle on the screen.
  virtual std::pair<bool, bool> hwnd_visibility(WindowId window) = 0;
  virtual std::optional<ScreenRect> window_rect(WindowId window) = 0;
  // Waits up to `most` for a change to the window's visibility (at once when
  // the desktop cannot tell one).
  virtual void wait_visibility_change(WindowId /*window*/, std::chrono::milliseconds /*most*/) {}
};

// The real desktop. `tabbtn_clock_ms` is the map-screen button's clock, on
// which the map panel's times are kept.
std::unique_ptr<GameDesktop> make_game_desktop(std::function<std::uint64_t()> tabbtn_clock_ms);

}  // namespace live
