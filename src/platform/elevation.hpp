#pragma once
// Capture rights. The web-view program itself never runs as root: the right
// to capture packets belongs to the network helper `zor-helper` beside the
// program, granted once through pkexec as a file capability.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace fs = std::filesystem;

inline constexpr const char* helper_program_name = "zor-helper";

// The code the elevation reports when the user (or a missing or failing
// pkexec) refused it.
inline constexpr int elevation_refused_code = 1223;

// Set once at start-up when asking for capture rights failed or was
// refused; never cleared.
extern std::atomic<bool> ELEVATION_REFUSED;

// True when capture is possible: the effective user is root, or `helper`
// carries cap_net_raw in both its permitted and effective file capabilities.
bool helper_can_capture(const fs::path& helper);

// helper_can_capture for the helper beside the running program.
bool is_elevated();

struct RelaunchResult {
  bool failed = false;
  int code = 0;  // elevation_refused_code, 2 (no program path) or an errno
};

// Asks for the helper's capture right (`pkexec setcap cap_net_raw+ep
// <helper>`, waited for) and, once the helper carries it, starts this
// program again unprivileged with `relaunch_args` in the program's folder.
// It does not wait for the new instance; the caller ends this one.
RelaunchResult relaunch_elevated(std::span<const std::string> relaunch_args);
