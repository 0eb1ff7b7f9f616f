#pragma once
// The cleaning every diagnostics field goes through before it may leave the
// computer: identifiers reduced to a safe alphabet, free texts stripped of
// the user names that folder paths carry, numbers bounded and cut to three
// decimals. Pure functions.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace diag {

// Appends the first `n` characters (Unicode scalar values) of `source`, or
// all of it when shorter.
void push_chars_limited(std::string& target, std::string_view source, std::size_t n);

// A text of at most 40 characters of [a-z0-9._-]: capitals lowered, every
// other character one "_". Nothing for a non-text or an empty result.
std::optional<Json> sanitize_identifier(const Json& value);

// At most 200 characters of the first 400, control characters blanked, the
// user's folder name after "\users\", "/users/", "\documents and
// settings\", "/home/", "\home\", "/media/" or "\media\" (so
// "/run/media/" too) replaced by "<usuario>", trimmed. Nothing
// for a non-text or an empty result.
std::optional<Json> sanitize_message(const Json& value);

// A number within [minimum, maximum] rounded to three decimals (halves away
// from zero) as a float; null stays null unless `strict`. Nothing otherwise.
std::optional<Json> sanitize_number(const Json& value, double minimum, double maximum, bool strict = false);

}  // namespace diag
