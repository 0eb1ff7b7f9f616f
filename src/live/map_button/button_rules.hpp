#pragma once
// The map-screen button's decisions, turn by turn: when to look for the tab
// bar, how many sightings make it present, whether positions are fresh
// enough for the button, and where the button goes over the game window.
// Pure; the placement loop feeds it the desktop's answers.

#include <cstdint>
#include <optional>

#include "live/heading/cursor_probe.hpp"
#include "live/services.hpp"

namespace live {

// The button's rectangle over the game's tab bar, physical pixels; nothing
// for a client smaller than 320 × 200.
struct ButtonPlace {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
  bool operator==(const ButtonPlace&) const = default;
};
std::optional<ButtonPlace> button_place(const GameRect& client, double u);

enum class ScanChoice { skip, scan, reuse };

struct ScanInputs {
  bool game = false;
  CursorVisibility cursor = CursorVisibility::hidden;
  std::optional<bool> last_tab_jogo;
  std::uint32_t tick = 0;
  std::uint64_t panel_closed_ms = 0;  // 0 = never
  std::uint64_t now_ms = 0;
};
// Whether this turn scans, reuses the last turn's result or counts as not found.
ScanChoice scan_choice(const ScanInputs& in);

// Two sightings in a row make the bar present; one miss is forgiven while
// the pointer stays shown.
class TabBarRuns {
 public:
  bool update(bool found, bool cursor_shown);
  bool last_found() const { return last_found_; }
  std::uint32_t found_run() const { return found_run_; }

 private:
  std::uint32_t found_run_ = 0, miss_run_ = 0;
  bool last_found_ = false;
};

// The bar is present, the game in front and a position arrived in the last 3 s.
bool tab_jogo_now(bool present, bool game, std::uint64_t last_coord_ms, std::uint64_t now_ms);

// Elapsed milliseconds since `then`, 0 when `then` lies ahead.
inline std::uint64_t elapsed_ms(std::uint64_t now_ms, std::uint64_t then_ms) {
  return now_ms > then_ms ? now_ms - then_ms : 0;
}

struct WantInputs {
  bool displays_allowed = false;
  bool tab_jogo = false;
  bool panel_open = false;
  bool game = false;
  std::uint64_t panel_closed_ms = 0;
  std::uint64_t now_ms = 0;
};
// The button shows on the map screen, while the panel is open and for 400 ms
// after it closes with the game in front, so it does not flicker.
bool button_wanted(const WantInputs& in);

// The game has come back to the front after the user clicked it with the
// panel open (and the panel had the focus, at least 301 ms ago).
bool game_took_panel_focus(bool panel_open, bool game, bool focus_seen, std::uint64_t opened_ms,
                           std::uint64_t now_ms);

}  // namespace live
