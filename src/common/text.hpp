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

// The text without leading and trailing characters of the Unicode
// White_Space property (ASCII blanks and controls, NEL, no-break and the
// other wide spaces, line and paragraph separators).
std::string_view trim_white_space(std::string_view text);

// Outside text made safe for one log line: line breaks, other control
// characters and bidirectional controls become blanks, so no one can forge
// a line of their own or show the rest of a line reversed.
std::string log_safe(std::string_view text);
