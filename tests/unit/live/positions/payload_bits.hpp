#pragma once

#include <cstdint>
#include <vector>

// Writes `width` bits of `value` at bit `pos` of a game payload, least
// significant bit first, growing the payload as needed.
inline void put_bits(std::vector<std::uint8_t>& bytes, std::uint64_t pos, std::uint64_t value, unsigned width) {
  for (unsigned i = 0; i < width; ++i) {
    const std::uint64_t at = pos + i;
    if (at / 8 >= bytes.size()) bytes.resize(at / 8 + 1, 0);
    const auto bit = static_cast<std::uint8_t>(1u << (at % 8));
    if ((value >> i) & 1) {
      bytes[at / 8] |= bit;
    } else {
      bytes[at / 8] &= static_cast<std::uint8_t>(~bit);
    }
  }
}
