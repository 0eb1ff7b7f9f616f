#pragma once
// Reading the game's own files without the file system: the version line of
// its log, values of Steam's text files, and build numbers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The log's bytes as text: UTF-16 little-endian after an FF FE mark is
// turned into UTF-8 (a final odd byte dropped, lone surrogates replaced);
// anything else is taken as it is.
std::string game_log_text(std::string_view data);

struct LogVersion {
  std::string version;
  std::int64_t time_s = 0;  // when the game wrote the line, seconds since 1970
  bool operator==(const LogVersion&) const = default;
};

// The first "LogNetVersion: Set ProjectVersion to " line: its version (digits
// and dots, trailing dots dropped, a version text or nothing at all) and the
// bracketed UTC time at the start of its line ([2024.05.01-12.34.56...]),
// else `file_time_s`.
std::optional<LogVersion> find_log_version(std::string_view text, std::int64_t file_time_s);

// The value of a quoted key in Steam's text files, the key matched ignoring
// ASCII case; the first line that carries it wins.
std::optional<std::string> vdf_value(std::string_view text, std::string_view key);

// A decimal number of up to 64 bits with an optional leading "+".
std::optional<std::uint64_t> parse_decimal_u64(std::string_view text);
