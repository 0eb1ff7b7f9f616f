#include "live/game_files/temp_data_decode.hpp"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace live {
namespace {

std::uint32_t little_u32(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return v;
}

// The bounds are compared as 32-bit floats, as the game wrote them.
std::optional<float> fraction_at(std::string_view bytes, std::size_t at) {
  const float v = std::bit_cast<float>(little_u32(bytes, at));
  if (!std::isfinite(v) || v < -0.01f || v > 1.01f) return std::nullopt;
  return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}

}  // namespace

std::optional<std::string> inflate_zlib_capped(std::string_view stream, std::size_t limit) {
  // One byte past the limit tells "exactly full" from "more to come".
  std::string out(limit + 1, '\0');
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  // zlib reads at most uInt bytes per call; a file that large was refused long before.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(std::min<std::size_t>(stream.size(), std::numeric_limits<uInt>::max()));
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // The header check (method 8, window up to 32 KiB, FCHECK) and the Adler-32
  // trailer are zlib's; a preset dictionary comes back as Z_NEED_DICT.
  const int result = inflate(&z, Z_FINISH);
  const std::size_t produced = z.total_out;
  inflateEnd(&z);
  if (result != Z_STREAM_END || produced > limit) return std::nullopt;
  out.resize(produced);
  return out;
}

std::optional<TempDataRecord> parse_temp_data_record(std::string_view content) {
  if (content.size() < 25) return std::nullopt;
  const std::uint32_t n = little_u32(content, 16);
  if (n < 1 || n > 64 || content.size() < std::size_t{n} + 24) return std::nullopt;
  const auto health = fraction_at(content, 0);
  const auto hunger = fraction_at(content, 4);
  const auto thirst = fraction_at(content, 8);
  const auto growth = fraction_at(content, 12);
  if (!health || !hunger || !thirst || !growth) return std::nullopt;
  TempDataRecord record{*health, *hunger, *thirst, *growth, {}};
  for (char c : content.substr(20, n - 1)) {
    if (c >= 0x20 && c <= 0x7e) record.species.push_back(c);
  }
  return record;
}

std::optional<TempDataRecord> decode_temp_data(std::string_view file) {
  if (file.size() < 8 || file.size() > temp_data_file_limit) return std::nullopt;
  const auto content = inflate_zlib_capped(file.substr(4), temp_data_content_limit);
  if (!content) return std::nullopt;
  return parse_temp_data_record(*content);
}

}  // namespace live
