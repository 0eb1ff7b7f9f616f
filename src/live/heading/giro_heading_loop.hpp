#pragma once
// The thread "giro-saida": every 8 ms it turns the heading model into the
// event "giro-yaw" while the player looks around with the mouse, then one
// end message when the output stops; every sixth tick it tests mouse-look;
// every 1250 ticks (about 10 s) it saves a calibration that has changed.
// What it asks of the desktop and the shell comes in as HeadingLoopIo, so a
// tick can run with fakes.

#include <chrono>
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
  // The raw motion's intake, which the loop reads itself while it ticks:
  // `read_motion` right before each tick, `hold_intake` (true) from the first
  // tick on and (false) for each rest. Either may be unset.
  std::function<void()> read_motion;
  std::function<void(bool)> hold_intake;
};

inline constexpr double heading_tick_ms = 8;

class HeadingLoop {
 public:
  explicit HeadingLoop(HeadingLoopIo io, GiroSlot& slot = giro_slot()) : io_(std::move(io)), slot_(slot) {}

  // One tick at `now` (giro_clock_ms), after the tick's sleep.
  void tick(double now);

  // Whether the ticks may stop until something wakes the loop: the game was
  // not in front at the last test, so mouse-look is off, and no output is
  // held or waits for its end message. Ticks would then send nothing until
  // the game comes to the front, the mouse moves or a fix arrives.
  bool may_rest() const;
  // Before a rest: a changed calibration is saved now, not ticks later.
  void before_rest();
  // After a rest: the next tick tests mouse-look at once.
  void after_rest() { test_next_ = true; }

 private:
  void test_mouselook(double now);
  void save_check();

  HeadingLoopIo io_;
  GiroSlot& slot_;
  std::uint64_t n_ = 0;
  bool had_output_ = false;
  bool front_ = true;  // as last tested; until then the loop does not rest
  bool test_next_ = false;
  GiroCalibration saved_ = never_saved;
};

// The longest rest: a safety net should a wake-up go missing.
inline constexpr std::chrono::milliseconds heading_longest_rest{5000};

// The thread's body: sleeps 8 ms, reads the queued motion and ticks; rests
// while it may, until woken by heading_wake().
[[noreturn]] void run_heading_loop(HeadingLoopIo io);
