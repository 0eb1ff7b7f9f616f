#pragma once
// What the temporary data file reader publishes as "dino-update": the file
// payload built from a decoded record, and the "no dinosaur" payloads; plus
// the small rules around them (server name, write interval, staleness).

#include <cstdint>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "live/game_files/temp_data_decode.hpp"

namespace live {

// A Windows FILETIME (100 ns since 1601) in milliseconds since 1970; 0 for
// anything before 1970, negative values included.
std::uint64_t filetime_to_unix_ms(std::int64_t filetime);

// The server's name from a "TempData_<server>.bin" file name: every leading
// "TempData_" and trailing ".bin" removed, "_" read as a blank, control
// characters dropped (the name is a server operator's choice), white space
// trimmed.
std::string server_name_from_file_name(std::string_view file_name);

// The file name is one the reader considers.
bool is_temp_data_file_name(std::string_view file_name);

// The interval assumed until one is measured, and the learning bounds.
inline constexpr std::uint64_t default_write_interval_ms = 99'000;
inline constexpr std::uint64_t min_learned_interval_ms = 15'000;
inline constexpr std::uint64_t max_learned_interval_ms = 300'000;

// A file older than this is stale: the larger of 180 s and 2.5 intervals.
constexpr std::uint64_t staleness_limit_ms(std::uint64_t interval_ms) {
  return interval_ms * 5 / 2 > 180'000 ? interval_ms * 5 / 2 : 180'000;
}

// The delta between two write times, when it is one the game's write
// interval can be learnt from (15 s .. 300 s, both inclusive).
bool learnable_interval(std::uint64_t delta_ms);

struct FilePayloadInput {
  const TempDataRecord& record;
  std::string_view server;
  std::uint64_t written_ms;  // the file's last-write time
  std::uint64_t now_ms;      // wall time of the tick
  std::uint64_t interval_ms;
  bool interval_measured;
};

// {"agora", "dead", "intervaloMedido", "intervaloMs", "lidoEm", "server",
//  "spawned", "species", "stats": [growth, health, hunger, thirst]}
Json dino_file_payload(const FilePayloadInput& in);

// {"motivo": reason, "noDino": true, "stats": []}; reason "jogoFechado" or "semDino".
Json no_dino_payload(std::string_view reason);

// "status novo: intervalo=<s>s especie=<species> cresc=<growth %, 2 places>% vida=<health %, whole>%"
std::string new_status_log_line(std::uint64_t interval_seconds, const TempDataRecord& record);

}  // namespace live
