#pragma once
// Everything a command body reaches: the shell, the shared state, the two
// neighbouring subsystems and the few program functions other modules own.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_state.hpp"
#include "common/json.hpp"
#include "gate/services.hpp"
#include "live/services.hpp"
#include "platform/elevation.hpp"
#include "shell/shell.hpp"

namespace commands {

// How a request for capture rights and the relaunch ended.
struct ElevationOutcome {
  bool failed = true;
  int code = 0;  // when failed: elevation_refused_code when the user refused, else an error code
};

// Program functions the bodies call; make_program_commands (program.hpp)
// puts the program's own in, tests their stand-ins.
struct Hooks {
  // Stores autoGame and carries out what follows from it (autostart entry,
  // launcher); without one, only the setting is stored.
  std::function<void(bool on)> set_auto_game;
  // Rebuilds the tray menu in the current language.
  std::function<void()> refresh_tray_menu;
  // The operating system's interface language as a Windows-style language id.
  std::function<std::uint16_t()> system_langid;
  // Grants capture rights and starts this program again unprivileged (blocks
  // while the user answers the prompt; never called on the main thread).
  std::function<ElevationOutcome()> request_elevation;
  // Runs work on the asynchronous runtime.
  std::function<void(std::function<void()>)> run_async;
  // Runs work once on a thread of its own after a delay.
  std::function<void(std::chrono::milliseconds, std::function<void()>)> run_later;
  // The data reset (then a restart) and the uninstaller start (then an
  // exit); each answers the page itself.
  std::function<void(shell::Respond)> limpar_dados;
  std::function<void(shell::Respond)> desinstalar;
  // The application log and the wall clock.
  std::function<void(std::string_view tag, std::string_view message)> log;
  std::function<std::int64_t()> now_ms;
};

// Page error reports counted per wall-clock minute (main thread only).
struct UiReportCounter {
  std::int64_t minute = 0;
  std::uint32_t count = 0;
};

// The one elevation request in progress: a call made while its prompt is
// open waits for it and gets the same answer.
struct ElevationRequest {
  std::mutex lock;
  bool running = false;
  std::vector<shell::Respond> waiting;
};

struct Context {
  shell::Shell& shell;
  AppState& state;
  live::Services& live;
  gate::Services& gate;
  Hooks hooks;
  UiReportCounter ui_reports;
  ElevationRequest elevation{};
  // Map-panel toggles from clicks in quick succession run one after another.
  std::mutex map_panel_toggle{};

  SettingsStore& settings() { return *state.settings; }
};

}  // namespace commands
