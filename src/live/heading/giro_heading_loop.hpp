#pragma once
// The thread "giro-saida": every 8 ms it turns the heading model into the
// event "giro-yaw" while the player looks around with the mouse, then one
// end message when the output stops; every sixth tick it tests mouse-look;
// every 1250 ticks (about 10 s) it saves a calibration that has changed.
// What it asks of the desktop and the shell comes in as HeadingLoopIo, so a
// tick can run with fakes.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "common/json.hpp"
#include "live/heading/cursor_probe.hpp"
#include "live/heading/giro_file.hpp"
#include "live/heading/giro_output.hpp"
#include "live/heading/giro_state.hpp"

struct HeadingLoopIo {
  std::function<bool()> game_in_foreground;
  std::function<bool()> tab_visible;  // TAB_VISIBLE
  std::function<CursorVisibility()> cursor_shown;
  // Hands a "giro-yaw" payload on; force is true for the end message.
  std::function<void(const Json& payload, bool force)> emit;
  std::function<std::optional<std::filesystem::path>()> file_path;
  std::function<bool(const std::filesystem::path&, const GiroCalibration&)> save;
};

inline constexpr double heading_tick_ms = 8;

class HeadingLoop {
 public:
  explicit HeadingLoop(HeadingLoopIo io, GiroSlot& slot = giro_slot()) : io_(std::move(io)), slot_(slot) {}

  // One tick at `now` (giro_clock_ms), after the tick's sleep.
  void tick(double now);

 private:
  void test_mouselook(double now);
  void save_check();

  HeadingLoopIo io_;
  GiroSlot& slot_;
  std::uint64_t n_ = 0;
  bool had_output_ = false;
  GiroCalibration saved_ = never_saved;
};

// The thread's body: sleeps 8 ms, ticks, forever.
[[noreturn]] void run_heading_loop(HeadingLoopIo io);
