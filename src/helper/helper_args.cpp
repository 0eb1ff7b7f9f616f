/*
 * Parses the helper's command line and its token text. Decimal numbers are read with an overflow
 * check before each step, and the token's 32 characters become 16 bytes pair by pair.
 * parse_helper_args checks only the token argument's length. token_line strips the line feed from
 * standard input, and decode_token_text reads the characters.
 */
#include "helper/helper_args.hpp"

#include <limits>

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A leading '+' marks a one-digit pair, so "+7" gives 7 and "+a" gives 10. A bad character yields
// 0 rather than a failure.
std::uint8_t decode_pair(char first, char second) {
  if (first == '+') {
    const int d = hex_digit(second);
    return d < 0 ? 0 : static_cast<std::uint8_t>(d);
  }
  const int hi = hex_digit(first);
  const int lo = hex_digit(second);
  if (hi < 0 || lo < 0) return 0;
  return static_cast<std::uint8_t>(hi * 16 + lo);
}

}  // namespace

std::optional<std::uint64_t> parse_decimal(std::string_view text, std::uint64_t max) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // The bound is tested before multiplying. With max 65535 and value 6553, digit 5 passes
    // because (65535-5)/10 = 6553, but digit 6 gives 6552 and is refused.
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<HelperArgs> parse_helper_args(std::span<const std::string_view> args) {
  if (args.size() < 3) return std::nullopt;
  const auto port = parse_decimal(args[0], std::numeric_limits<std::uint16_t>::max());
  if (!port) return std::nullopt;
  HelperArgs out;
  out.port = static_cast<std::uint16_t>(*port);
  // A missing or unparsable parent id becomes 0 rather than refusing the arguments.
  out.parent = static_cast<std::uint32_t>(parse_decimal(args[2], std::numeric_limits<std::uint32_t>::max()).value_or(0));
  // Only the length is checked here. The characters are judged later by decode_token_text.
  if (args[1] != token_on_stdin && args[1].size() != 2 * helper_token_size) return std::nullopt;
  out.token = std::string(args[1]);
  return out;
}

std::optional<HelperToken> decode_token_text(std::string_view text) {
  if (text.size() != 2 * helper_token_size) return std::nullopt;
  for (const char c : text) {
    // Any byte of 0x80 or more is refused, so each byte pair is two whole characters.
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
  }
  HelperToken token{};
  for (std::size_t i = 0; i < helper_token_size; ++i) token[i] = decode_pair(text[2 * i], text[2 * i + 1]);
  return token;
}

std::optional<std::string_view> token_line(std::string_view input) {
  // Only one trailing line feed is dropped. A carriage return stays and makes the length 33, which
  // fails.
  if (!input.empty() && input.back() == '\n') input.remove_suffix(1);
  if (input.size() != 2 * helper_token_size) return std::nullopt;
  return input;
}
