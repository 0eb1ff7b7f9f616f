#pragma once
// The command line as the start-up reads it: the process ids to wait for,
// whether the program came up with the game, and the arguments handed to
// the instance that replaces this one. Every argument is compared whole and
// case-sensitively; the program path, which comes first, is scanned too.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view predecessor_switch = "--de";
inline constexpr std::string_view with_game_switch = "--com-jogo";

// Decimal digits with at most one leading "+", 0 to 4,294,967,295; nothing
// for an empty text, a lone sign, a "-", any other character or a larger
// value.
std::optional<std::uint32_t> parse_decimal_u32(std::string_view text);

// The ids after every "--de", in order. The argument after "--de" is always
// consumed; an id that is not a usable process id (0, or beyond the signed
// 32-bit range a Linux pid can take) is left out, so the caller never waits
// on a process group or on every process.
std::vector<std::int32_t> predecessor_ids(std::span<const std::string> args);

// True when one argument equals "--com-jogo".
bool started_with_game(std::span<const std::string> args);

// What the replacing instance is given: "--de", this process's id, then
// "--com-jogo" when this one had it. Nothing else is passed on.
std::vector<std::string> relaunch_arguments(std::int64_t own_pid, std::span<const std::string> args);
