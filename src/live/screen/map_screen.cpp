/*
 * Decides whether the map screen, or a menu showing the pointer, is up. map_screen_band places a
 * sample band in the window, and map_screen_colours turns its colour shares into a verdict.
 * MapScreenDetector::tick combines that verdict with the pointer's state into a count of
 * consecutive hits. It calls change to publish a new state through the ports: the flag, the event,
 * then the resend. visible_ and hits_ persist between ticks.
 */
#include "live/screen/map_screen.hpp"

namespace live {

bool map_screen_colours(const ScreenPixels& pixels) {
  std::uint32_t n = 0, dark = 0, teal = 0, blue = 0;
  for (std::uint32_t y = 0; y < pixels.height; y += 3) {
    for (std::uint32_t x = 0; x < pixels.width; x += 3) {
      // Four bytes a pixel, with blue, green and red at offsets 0, 1 and 2.
      const auto i = (static_cast<std::size_t>(y) * pixels.width + x) * 4;
      const int b = pixels.bytes[i], g = pixels.bytes[i + 1], r = pixels.bytes[i + 2];
      ++n;
      if (b < 34 && g < 28 && r < 28) ++dark;
      if (b > 160 && g > 170 && r < 170 && g - r > 45 && -60 < g - b && g - b < 60) ++teal;
      if (b > 160 && r < 70 && b - g > 60) ++blue;
    }
  }
  if (n == 0) return false;
  auto share = [n](std::uint32_t count) { return static_cast<float>(count) * 100.0f / static_cast<float>(n); };
  const float d = share(dark), t = share(teal), bl = share(blue);
  // For example, 30 % dark with 3 % teal passes. 5 % blue with only 20 % dark fails, because it
  // needs 40 % dark or 8 % blue.
  return (d >= 25.0f && t >= 2.0f) || (bl >= 2.0f && (d >= 40.0f || bl >= 8.0f));
}

ScreenBox map_screen_band(const ScreenRect& w) {
  // For a 1920 × 1080 window at the origin: x 806, y 194, width 288, height 691. Integer division
  // truncates each value.
  return {w.x + w.width * 42 / 100, w.y + w.height * 18 / 100, w.width * 15 / 100, w.height * 64 / 100};
}

std::string map_screen_log_line(bool visible, CursorVisibility cursor, std::optional<bool> colour) {
  auto option = [](std::optional<bool> v) {
    if (!v) return std::string("None");
    return std::string(*v ? "Some(true)" : "Some(false)");
  };
  const std::optional<bool> shown =
      cursor == CursorVisibility::undetermined ? std::nullopt : std::optional(cursor == CursorVisibility::shown);
  return std::string("menu=") + (visible ? "true" : "false") + " (cursor=" + option(shown) + " cor=" +
         option(colour) + ")";
}

void MapScreenDetector::change(const MapScreenPorts& ports, bool visible) {
  // The flag is swapped first so resend_after_change receives the value it held before. The event
  // goes out between the two.
  const bool previous = ports.exchange_flag(visible);
  ports.emit(visible);
  ports.resend_after_change(previous);
  visible_ = visible;
}

void MapScreenDetector::tick(const MapScreenPorts& ports) {
  if (ports.own_ui_grace()) return;
  if (!ports.game_in_foreground()) {
    hits_ = 0;
    // Losing the foreground hides the screen at once, with no second miss needed.
    if (visible_) change(ports, false);  // no log line on this path
    return;
  }
  const CursorVisibility cursor = ports.cursor_shown();
  std::optional<bool> colour;
  bool hit = false;
  if (cursor == CursorVisibility::shown) {
    hit = true;  // a menu with the pointer: no pixels judged
  } else {
    std::optional<ScreenPixels> pixels;
    if (const auto window = ports.foreground_window();
        window && window->second.width >= 320 && window->second.height >= 200) {
      pixels = ports.capture(window->first, map_screen_band(window->second));
    }
    if (!pixels) {
      // The pointer state is unknown and there are no pixels, so visible_ and hits_ stay as they
      // were.
      if (cursor == CursorVisibility::undetermined) return;  // nothing known this tick
      hit = false;
    } else {
      colour = map_screen_colours(*pixels);
      hit = *colour;
    }
  }

  bool next = visible_;
  if (hit) {
    // The counter saturates instead of wrapping. Two consecutive hits are needed to show the
    // screen.
    if (hits_ < UINT32_MAX) ++hits_;
    if (!visible_ && hits_ >= 2) next = true;
  } else {
    hits_ = 0;
    // A single miss hides the screen and restarts the count.
    next = false;
  }
  if (next == visible_) return;
  change(ports, next);
  ports.log(map_screen_log_line(next, cursor, colour));
}

}  // namespace live
