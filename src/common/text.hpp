#pragma once
// Text helpers for UTF-8 that may come from outside (files, pages, the OS).

#include <cstddef>
#include <string>
#include <string_view>

// Replaces every ill-formed UTF-8 sequence with U+FFFD.
std::string utf8_sanitize(std::string_view text);

// The first `max_chars` Unicode scalar values of the text (ill-formed
// sequences count as one replaced character each).
std::string utf8_truncate(std::string_view text, std::size_t max_chars);

// The Unicode scalar values of the text; each ill-formed sequence becomes
// one U+FFFD, as in utf8_sanitize.
std::u32string utf8_decode(std::string_view text);

// Whether the character has the Unicode White_Space property (what "trim"
// removes from outside text).
bool is_white_space(char32_t c);

// Outside text made safe for one log line: line breaks and other control
// characters become blanks, so no one can forge a line of their own.
std::string log_safe(std::string_view text);
