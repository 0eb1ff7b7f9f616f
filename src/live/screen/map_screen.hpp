#pragma once
// Whether the game's map screen (or an in-game menu showing the pointer) is
// up, decided four times a second from the pointer's visibility and from
// colour statistics of a band in the middle of the game window. Two hits in
// a row show it, one miss hides it. The decisions are pure; the thread body
// (map_screen_loop) hands the desktop in.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "live/heading/cursor_probe.hpp"
#include "live/game/game_window.hpp"
#include "live/screen/hud_measure.hpp"
#include "live/screen/screen_pixels.hpp"

namespace live {

// The colour verdict on the band's pixels: every third pixel of every third
// row, as shares of dark, teal and blue samples.
bool map_screen_colours(const ScreenPixels& pixels);

// The band judged in a window's outer rectangle.
ScreenBox map_screen_band(const ScreenRect& window);

// What one tick of the detector asks of the desktop and tells the program.
struct MapScreenPorts {
  std::function<bool()> own_ui_grace;
  std::function<bool()> game_in_foreground;
  std::function<CursorVisibility()> cursor_shown;
  // The foreground window and its outer rectangle.
  std::function<std::optional<std::pair<WindowId, ScreenRect>>()> foreground_window;
  // The band's pixels from that window (nothing when the capture fails).
  std::function<std::optional<ScreenPixels>(WindowId, const ScreenBox&)> capture;
  // TAB_VISIBLE takes `visible`; returns the value it held.
  std::function<bool(bool visible)> exchange_flag;
  // "tab-visible" to every page.
  std::function<void(bool visible)> emit;
  std::function<void(bool previous)> resend_after_change;
  std::function<void(const std::string&)> log;  // tag "tela"
};

class MapScreenDetector {
 public:
  void tick(const MapScreenPorts& ports);
  bool visible() const { return visible_; }
  std::uint32_t hits() const { return hits_; }
  // Nothing seen and nothing shown: a tick without the game would change nothing.
  bool at_rest() const { return !visible_ && hits_ == 0; }

 private:
  void change(const MapScreenPorts& ports, bool visible);
  bool visible_ = false;
  std::uint32_t hits_ = 0;
};

// "menu=true (cursor=Some(false) cor=Some(true))"
std::string map_screen_log_line(bool visible, CursorVisibility cursor, std::optional<bool> colour);

}  // namespace live
