#pragma once
// The program's one set of diagnostics: its shared state, its recorder, its
// HTTPS sender to the built-in API host, the forget thread and the worker
// thread's body.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "core/settings.hpp"
#include "gate/diag/sender.hpp"
#include "gate/diag/shared.hpp"

namespace diag {

Shared& program_diag();
Sender& program_sender();

// Sets the diagnostics folder (once per process; false when already set)
// and installs the recorder behind diag_record.
bool register_diag_dir(const fs::path& folder);

// At set-up: recording on exactly when the user's consent allows it, after
// a switch-off the settings could not take is put back into them. From then
// on the forget path can tell when the settings still lack a switch-off.
void enable_from_consent(SettingsStore& settings);

// diag_forget of the program: its forget pass runs on the thread
// "diag-esquecer" (a thread that cannot start leaves the pass to the worker).
void program_forget();

// How much faster than real time the worker's clock runs: in a developer
// build, the value of SKARVEL_DIAG_SPEED when it is a whole number from 2 to
// 100 000 (tests see an hour pass in seconds); else 1, so a released
// program's pace cannot be changed from its environment.
std::int64_t worker_speed(bool developer_build, const std::optional<std::string>& setting);

// How long the sender waits for one request, in milliseconds: in a developer
// build, the value of SKARVEL_DIAG_TIMEOUT_MS when it is a whole number from
// 1 000 to 20 000 (tests meet a slow service in seconds); else 20 000.
long request_timeout_ms(bool developer_build, const std::optional<std::string>& setting);

using PrimaryMonitor = std::function<std::optional<std::pair<std::uint32_t, std::uint32_t>>()>;

// The body of the thread "diag". Never returns.
[[noreturn]] void diag_worker_loop(const SettingsStore& settings, PrimaryMonitor primary_monitor);

}  // namespace diag
