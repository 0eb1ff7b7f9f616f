#pragma once
// The game's temporary data file ("TempData_<server>.bin"): four bytes we do
// not read, then a zlib stream whose content starts with the dinosaur's
// record. Everything here is pure: bytes in, record or nothing out.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace live {

// Valid content never exceeds this; anything that inflates further is refused
// without being inflated whole.
inline constexpr std::size_t temp_data_content_limit = 65536;
// A file larger than this is refused without being read: the content is at
// most 64 KiB, so no honest file comes near it.
inline constexpr std::uint64_t temp_data_file_limit = 4 * 1024 * 1024;

// The zlib stream's content (header, data and Adler-32 checked), or nothing
// when the stream is broken, truncated, needs a preset dictionary or inflates
// past `limit` bytes. Bytes after the stream's end are ignored.
std::optional<std::string> inflate_zlib_capped(std::string_view stream, std::size_t limit);

// The dinosaur's state as the game wrote it, each fraction clamped to 0..1.
struct TempDataRecord {
  float health = 0, hunger = 0, thirst = 0, growth = 0;
  std::string species;  // printable ASCII only
};

// The record at the start of inflated content: four little-endian floats
// (health, hunger, thirst, growth), a species length n (1..64, terminator
// included) and the species. Refused when the content is too short for n, or
// a float is not finite or lies outside -0.01..1.01.
std::optional<TempDataRecord> parse_temp_data_record(std::string_view content);

// A whole file: at least 8 bytes, the stream from byte 4, then the record.
std::optional<TempDataRecord> decode_temp_data(std::string_view file);

}  // namespace live
