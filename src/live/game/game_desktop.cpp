/*
 * Implements GameDesktop for the X11 desktop by forwarding each call to free functions in live and
 * the platform's process search. Its only state is the map-screen button clock, which feeds
 * own_ui_grace, and make_game_desktop is how callers obtain one.
 */
#include "live/game/game_desktop.hpp"

#include "live/game/game_focus.hpp"
#include "live/game/game_monitor.hpp"
#include "live/game/game_presence.hpp"
#include "live/game_files/game_settings_file.hpp"
#include "platform/game_process.hpp"

namespace live {
namespace {

class X11GameDesktop final : public GameDesktop {
 public:
  explicit X11GameDesktop(std::function<std::uint64_t()> clock) : clock_(std::move(clock)) {}

  // The leading :: selects the platform's global search, not this class's override of the same
  // name.
  std::optional<std::int64_t> find_game_process() override { return ::find_game_process(); }
  std::optional<WindowId> find_game_window(std::int64_t pid) override { return live::find_game_window(pid); }
  std::optional<ScreenRect> window_monitor(WindowId window) override { return live::window_monitor(window); }
  std::optional<std::filesystem::path> game_user_settings_path() override {
    return live::game_user_settings_path();
  }
  std::optional<std::int64_t> read_fullscreen_mode() override { return live::read_fullscreen_mode(); }

  // No game process, no game in front: the desktop is not asked.
  bool game_in_foreground() override { return game_presence().running() && live::game_in_foreground(); }
  // Without a clock, now is 0, so every elapsed time from the panel's stored times is 0 and counts
  // as recent.
  bool own_ui_grace() override { return live::own_ui_grace(clock_ ? clock_() : 0); }
  std::optional<ScreenRect> game_client_rect() override { return live::game_client_rect(); }
  std::pair<bool, bool> hwnd_visibility(WindowId window) override { return live::hwnd_visibility(window); }
  void wait_visibility_change(WindowId window, std::chrono::milliseconds most) override {
    live::wait_visibility_change(window, most);
  }
  // The window's rectangle here is its client area translated to root coordinates.
  std::optional<ScreenRect> window_rect(WindowId window) override { return client_rect_on_screen(window); }

 private:
  std::function<std::uint64_t()> clock_;
};

}  // namespace

std::unique_ptr<GameDesktop> make_game_desktop(std::function<std::uint64_t()> tabbtn_clock_ms) {
  return std::make_unique<X11GameDesktop>(std::move(tabbtn_clock_ms));
}

}  // namespace live
