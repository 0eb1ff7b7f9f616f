/*
 * Turns decoded temporary-data records and file names into what the reader publishes and logs.
 * File names are filtered and cleaned into server names, FILETIME stamps become Unix milliseconds,
 * and each file payload carries the four stats with fixed colours.
 */
#include "live/game_files/dino_payload.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "common/text.hpp"

namespace live {
namespace {

// 1970-01-01 in FILETIME ticks; e.g. filetime_epoch + 15'000'000 is 1.5 s later, giving 1'500 ms.
constexpr std::int64_t filetime_epoch = 116'444'736'000'000'000;
constexpr std::string_view prefix = "TempData_";
constexpr std::string_view suffix = ".bin";

Json stat_entry(std::string_view key, std::string_view color, float value) {
  // NaN or infinity has no JSON number, so such a stat is sent as null.
  const double widened = value;
  return Json{{"color", color}, {"key", key}, {"value", std::isfinite(widened) ? Json(widened) : Json(nullptr)}};
}

// Locale-independent fixed notation.
std::string fixed(double value, int places) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, places);
  // When the digits do not fit the 64-byte buffer, the text is "?".
  return ec == std::errc{} ? std::string(buffer, end) : std::string("?");
}

}  // namespace

std::uint64_t filetime_to_unix_ms(std::int64_t filetime) {
  if (filetime < filetime_epoch) return 0;
  return static_cast<std::uint64_t>(filetime - filetime_epoch) / 10'000;
}

bool is_temp_data_file_name(std::string_view name) {
  return name.starts_with(prefix) && name.ends_with(suffix);
}

std::string server_name_from_file_name(std::string_view name) {
  while (name.starts_with(prefix)) name.remove_prefix(prefix.size());
  while (name.ends_with(suffix)) name.remove_suffix(suffix.size());
  // After sanitising, a C1 control character is exactly the pair C2 80..9F.
  const std::string text = utf8_sanitize(name);
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) continue;
    // C2 followed by 80..9F is dropped whole, as the C0 controls and DEL are above.
    if (byte == 0xc2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) {
        ++i;
        continue;
      }
    }
    // e.g. "My_Server\t" becomes "My Server".
    kept.push_back(byte == '_' ? ' ' : text[i]);
  }
  return std::string(trim_white_space(kept));
}

bool learnable_interval(std::uint64_t delta_ms) {
  return delta_ms >= min_learned_interval_ms && delta_ms <= max_learned_interval_ms;
}

Json dino_file_payload(const FilePayloadInput& in) {
  const TempDataRecord& r = in.record;
  return Json{
      {"agora", in.now_ms},
      {"dead", r.health <= 0.0f},
      {"intervaloMedido", in.interval_measured},
      {"intervaloMs", in.interval_ms},
      {"lidoEm", in.written_ms},
      {"server", in.server},
      {"spawned", true},
      {"species", r.species},
      {"stats", Json::array({stat_entry("growth", "#6fe9df", r.growth), stat_entry("health", "#ef4444", r.health),
                             stat_entry("hunger", "#f59e0b", r.hunger), stat_entry("thirst", "#38bdf8", r.thirst)})},
  };
}

Json no_dino_payload(std::string_view reason) {
  return Json{{"motivo", reason}, {"noDino", true}, {"stats", Json::array()}};
}

std::string new_status_log_line(std::uint64_t interval_seconds, const TempDataRecord& record) {
  // Stats are fractions shown as percentages: growth 0.4567 gives "45.67", health 0.999 rounds to
  // "100".
  return "status novo: intervalo=" + std::to_string(interval_seconds) + "s especie=" + record.species +
         " cresc=" + fixed(static_cast<double>(record.growth) * 100.0, 2) +
         "% vida=" + fixed(static_cast<double>(record.health) * 100.0, 0) + "%";
}

}  // namespace live
