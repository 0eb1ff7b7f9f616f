/*
 * Runs a freshly unpacked program with the start-check switch and waits in 50 ms steps. Its
 * process group is ended whichever way the wait stops, so a check leaves no processes behind.
 */
#include "gate/update/start_check.hpp"

#include <algorithm>
#include <cstring>

#include "gate/update/takeover.hpp"
#include "platform/process.hpp"

bool asks_start_check(std::span<const std::string> args) {
  return std::ranges::any_of(args, [](const std::string& arg) { return arg == start_check_argument; });
}

std::expected<void, std::string> run_start_check(const fs::path& program, std::chrono::milliseconds bound,
                                                  const std::function<bool()>& cut_short) {
  auto started = start_watched({program.string(), std::string(start_check_argument)}, program.parent_path());
  if (!started) return std::unexpected("nao pode ser executada: " + std::string(std::strerror(started.error())));
  constexpr std::chrono::milliseconds step{50};
  // With the 15 s default this is up to 300 waits, and a cut-short request is seen within one
  // step.
  for (auto left = bound; left.count() > 0; left -= step) {
    if (const auto status = started->wait_end(std::min(step, left))) {
      // Whatever it left running goes with it.
      (void)started->end_with_group();
      if (*status == 0) return {};
      return std::unexpected(program_end_text(*status));
    }
    if (cut_short && cut_short()) {
      (void)started->end_with_group();
      return std::unexpected(std::string("o programa foi fechado durante a verificacao"));
    }
  }
  (void)started->end_with_group();
  // Whole seconds by integer division: a 15000 ms bound reads 15 s, and a 900 ms bound reads 0 s.
  return std::unexpected("nao chegou ao inicio em " + std::to_string(bound.count() / 1000) + " s");
}
