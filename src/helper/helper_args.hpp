#pragma once
// The capture helper's command line: the main program's port on 127.0.0.1,
// the token that starts every datagram, and the main program's process id.
// The token argument is "-" when the main program hands the token over on
// standard input (the command line of any process is readable by every
// local user, so a real token never goes there).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/helper_datagram.hpp"

inline constexpr std::string_view token_on_stdin = "-";

struct HelperArgs {
  std::uint16_t port = 0;
  std::string token;          // 32 characters, or "-" (read from standard input)
  std::uint32_t parent = 0;   // 0: no parent to follow
};

// Decimal with an optional leading "+", nothing else but digits, at most `max`.
std::optional<std::uint64_t> parse_decimal(std::string_view text, std::uint64_t max);

// The three arguments after the program path (further ones are ignored).
// Nothing when there are fewer than three, the port is not 0..65535, or the
// token is neither "-" nor 32 bytes long; a parent id that does not parse
// is 0.
std::optional<HelperArgs> parse_helper_args(std::span<const std::string_view> args);

// The 16 token bytes of 32 characters: each pair read as one hexadecimal
// number, "+" and a digit giving that digit, any other pair 0. Nothing when
// the text is not 32 bytes long or holds a byte outside ASCII (pairs would
// not fall on character boundaries).
std::optional<HelperToken> decode_token_text(std::string_view text);

// The token text as the main program writes it on standard input: the 32
// characters, then an optional line feed, and nothing else.
std::optional<std::string_view> token_line(std::string_view input);
