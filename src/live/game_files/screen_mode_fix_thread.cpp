/*
 * Runs the window-mode switch on a detached thread of its own. ProgramFixPorts answers the switch
 * through Services (game process, settings rewrite, current fullscreen mode) and sends each phase
 * through the shell. The thread owns the ports and the close callback moved into it, while the
 * shell and the services are held only by reference.
 */
#include "live/game_files/screen_mode_fix_thread.hpp"

#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "core/flags.hpp"
#include "live/game_files/screen_mode_fix.hpp"

namespace live {
namespace {

class ProgramFixPorts final : public ScreenModeFixPorts {
 public:
  ProgramFixPorts(shell::Shell& shell, Services& live, std::function<void()> close_game_window)
      : shell_(shell), live_(live), close_game_window_(std::move(close_game_window)) {}

  bool game_running() override { return live_.find_game_process().has_value(); }
  void close_game_window() override {
    if (close_game_window_) close_game_window_();
  }
  void sleep_ms(std::uint64_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  std::expected<void, std::string> write_borderless_mode() override { return live_.write_borderless_mode(); }
  void emit_phase(std::string_view phase) override {
    shell_.emit("modo-tela", screen_mode_phase_payload(phase, live_.read_fullscreen_mode()));
  }
  // The opener belongs to the main thread like the rest of the desktop calls.
  void open_steam() override {
    // Captures the shell itself rather than this port, so the posted call stays valid even after
    // the switch's thread and its ports have ended.
    shell_.post([&shell = shell_] { shell.open_uri(steam_game_url); });
  }

 private:
  shell::Shell& shell_;
  Services& live_;
  std::function<void()> close_game_window_;
};

}  // namespace

void start_screen_mode_fix_thread(shell::Shell& shell, Services& live, std::function<void()> close_game_window) {
  try {
    std::thread([&shell, &live, close = std::move(close_game_window)]() mutable {
      ProgramFixPorts ports(shell, live, std::move(close));
      run_screen_mode_fix(ports);
    }).detach();
  } catch (const std::system_error&) {
    // std::thread throws system_error when no thread can be started, so the switch never runs to
    // clear the busy flag itself; it is cleared here instead.
    SCREEN_FIX_BUSY = false;
  }
}

}  // namespace live
