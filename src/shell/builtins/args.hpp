#pragma once
// Reading a built-in command's arguments: each helper takes the argument
// object and a key and gives the value, or the text the page's call is
// rejected with. A missing key and null are the same for optional values.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"

namespace shell::builtins {

template <typename T>
using Arg = std::expected<T, std::string>;

Arg<std::string> text_arg(const Json& args, const char* key);
Arg<std::optional<std::string>> optional_text_arg(const Json& args, const char* key);
Arg<bool> bool_arg(const Json& args, const char* key);
Arg<std::optional<bool>> optional_bool_arg(const Json& args, const char* key);
// An integral JSON number (no fraction, no exponent form) within [min, max].
Arg<std::int64_t> int_arg(const Json& args, const char* key, std::int64_t min, std::int64_t max);
Arg<std::optional<std::int64_t>> optional_int_arg(const Json& args, const char* key, std::int64_t min,
                                                  std::int64_t max);
// Any finite JSON number.
Arg<double> number_arg(const Json& args, const char* key);
// An array of at most `max` integers 0..255.
Arg<std::vector<std::uint8_t>> bytes_arg(const Json& args, const char* key, std::size_t max);
// An array of at most `max` texts.
Arg<std::vector<std::string>> texts_arg(const Json& args, const char* key, std::size_t max);

std::string missing(const char* key);
std::string invalid(const char* key, const char* expected);

}  // namespace shell::builtins
