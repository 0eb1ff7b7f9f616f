/*
 * Parses the start-up command line: the numeric ids after the predecessor switch, the with-game
 * flag, and the argument list for a relaunch, which carries only those two facts forward.
 */
#include "app/startup/args.hpp"

#include <algorithm>
#include <limits>

std::optional<std::uint32_t> parse_decimal_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after every digit keeps value below 2^32 before the next multiply, so the 64-bit
    // sum cannot overflow; "4294967296" fails at its last digit.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::vector<std::int32_t> predecessor_ids(std::span<const std::string> args) {
  std::vector<std::int32_t> ids;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != predecessor_switch) continue;
    // A trailing "--de" with nothing after it ends the scan.
    if (i + 1 >= args.size()) break;
    const auto id = parse_decimal_u32(args[++i]);
    if (id && *id >= 1 && *id <= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
      ids.push_back(static_cast<std::int32_t>(*id));
    }
  }
  return ids;
}

bool started_with_game(std::span<const std::string> args) {
  return std::ranges::find(args, with_game_switch) != args.end();
}

std::vector<std::string> relaunch_arguments(std::int64_t own_pid, std::span<const std::string> args) {
  std::vector<std::string> out{std::string(predecessor_switch), std::to_string(own_pid)};
  if (started_with_game(args)) out.emplace_back(with_game_switch);
  return out;
}
