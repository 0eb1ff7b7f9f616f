#pragma once
// Hexadecimal text of bytes, as keys, signatures and nonces travel.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Two digits per byte, high digit first; either case. Nothing for an odd
// length or any other character.
std::optional<std::vector<unsigned char>> decode_hex(std::string_view text);

// Lower-case digits.
std::string encode_hex(const unsigned char* bytes, std::size_t size);

// Whether `text` is exactly 64 hexadecimal digits (a 32-byte key); usable at
// compile time so a build with a bad key fails.
constexpr bool is_key_hex(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit) return false;
  }
  return true;
}
