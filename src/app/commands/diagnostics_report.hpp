#pragma once
// The text of the diagnostics report, built from values gathered elsewhere so
// it can be checked line by line.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "platform/os_version.hpp"

namespace commands {

struct ReportInputs {
  Json settings;  // one snapshot
  Json turbo;     // TurboStatus
  bool game_running = false;
  std::optional<std::int64_t> fullscreen_mode;
  std::size_t monitors = 0;
  std::string os_version;  // "6.1.0"
};

using ::os_version_from_release;

// The recent log lines: the last 400 of app.1.log then app.log, newest first
// skipping the noisy tags, at most 150, returned oldest first. A file that
// could not be read is nothing; invalid UTF-8 is replaced, never dropped.
std::vector<std::string> report_log_tail(const std::optional<std::string>& older,
                                         const std::optional<std::string>& newer);

std::string diagnostics_report(const ReportInputs& inputs, const std::vector<std::string>& log_lines);

}  // namespace commands
