#pragma once
// The map-screen button's turn, every 40 ms: is the game in front with its
// tab bar up, announce "tab-jogo", keep the game's rectangle, place, show and
// hide the button, close the panel when the game takes the focus back. The
// turn runs against the ports below; the thread body hands the desktop in.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "live/heading/cursor_probe.hpp"
#include "live/map_button/button_rules.hpp"
#include "live/screen/tab_bar.hpp"

namespace live {

struct ButtonLoopPorts {
  std::function<std::uint64_t()> now_ms;
  std::function<std::optional<std::uint64_t>()> foreground_window;
  std::function<bool()> game_in_foreground;  // asked only when the foreground changes
  std::function<CursorVisibility()> cursor_shown;
  std::function<std::optional<GameRect>(std::uint64_t window)> client_rect;
  std::function<std::optional<Rgb>(const GameRect& client, double u)> scan;
  std::function<double()> button_width;
  std::function<std::uint64_t()> last_coord_ms;
  std::function<bool()> displays_allowed;
  std::function<void(bool)> emit_tab_jogo;  // to every page; its listener arms the text reading
  std::function<void(std::string_view)> log;  // tag "tabbtn"
  std::function<void()> ensure_panel;       // builds the panel when missing
  std::function<void()> close_panel;        // without refocusing the game
  std::function<void()> emit_button_state;
  std::function<void(const ButtonPlace&)> place;
  std::function<void()> show;                       // visible, on top, "tabbtn-vis" true
  std::function<void(std::uint64_t generation)> hide_later;  // "tabbtn-vis" false, hidden 75 ms later
  std::function<bool()> button_visible;
  std::function<void()> hide_now;
};

class ButtonLoop {
 public:
  void turn(const ButtonLoopPorts& ports);
  // Whether the loop may stop turning until the game runs again: the game is
  // not in front and nothing of the button or the panel is left to undo. A
  // stray visible button, which the turns would hide, is hidden first.
  bool ready_to_rest(const ButtonLoopPorts& ports);

  bool shown() const { return shown_; }
  std::optional<bool> last_tab_jogo() const { return last_tab_jogo_; }

 private:
  std::uint32_t tick_ = 0;
  std::optional<std::uint64_t> last_foreground_;
  bool game_ = false;
  // Whether the game left the front since the panel last opened: only then
  // is the game in front a click back into it. A focus report that comes
  // late on a busy machine must not close a panel that never had the front.
  std::uint64_t panel_opened_ms_ = 0;
  bool game_left_front_ = false;
  TabBarRuns runs_;
  std::optional<bool> last_tab_jogo_;
  bool shown_ = false;
  std::uint64_t last_change_ms_ = 0;
  std::optional<std::pair<ButtonPlace, double>> placed_;
};

}  // namespace live
