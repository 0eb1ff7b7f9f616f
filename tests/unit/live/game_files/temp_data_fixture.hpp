/*
 * RecordFields carries the defaults every test relies on, such as health 0.8 and species
 * Carnotaurus. record_bytes lays the fields out in order, and the temp_data_file overloads pack
 * either such a record or arbitrary bytes.
 */
#pragma once
// Builds the game's temporary data files for tests: a record, zlib-packed
// behind four header bytes.

#include <zlib.h>

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

namespace fixtures {

// Writes v least significant byte first, that is, little-endian.
inline void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

struct RecordFields {
  float health = 0.8f, hunger = 0.5f, thirst = 0.25f, growth = 0.4567f;
  std::string species = "Carnotaurus";
  std::int64_t n = -1;  // -1: species length + 1
  std::size_t tail = 4;
};

inline std::string record_bytes(const RecordFields& s) {
  std::string out;
  // The floats are stored as their raw bit patterns, so a NaN keeps its exact bits.
  for (float f : {s.health, s.hunger, s.thirst, s.growth}) put_u32(out, std::bit_cast<std::uint32_t>(f));
  // n = −1 derives n from the species length plus its NUL. Any other value is written as given,
  // cut to 32 bits, which lets tests write an n that does not match the species.
  put_u32(out, static_cast<std::uint32_t>(s.n >= 0 ? s.n : static_cast<std::int64_t>(s.species.size() + 1)));
  out += s.species;
  out.push_back('\0');
  // The tail is filled with 0x7f bytes, 4 of them by default.
  out.append(s.tail, '\x7f');
  return out;
}

inline std::string zlib_pack(std::string_view content) {
  uLongf size = compressBound(static_cast<uLong>(content.size()));
  std::string out(size, '\0');
  // The data is compressed at level 6. compressBound sizes the buffer so it is large enough, and
  // the buffer is then cut to the size actually used.
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(content.data()),
            static_cast<uLong>(content.size()), 6);
  out.resize(size);
  return out;
}

inline std::string temp_data_file(std::string_view content) { return std::string("\x01\x02\x03\x04", 4) + zlib_pack(content); }
inline std::string temp_data_file(const RecordFields& fields = {}) { return temp_data_file(record_bytes(fields)); }

}  // namespace fixtures
