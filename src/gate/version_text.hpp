#pragma once
// Version texts of this program and of the game, and their order.

#include <compare>
#include <string_view>

// A version text: at most 24 bytes, 2 to 4 dot-separated parts of 1 to 6
// ASCII digits each (0.21.784, 2.7.0). No suffix, no sign, no empty part.
bool is_version_text(std::string_view text);

// Orders two versions that may carry a suffix after the first "-" (2.7.0-beta):
// the dot-separated numbers first, position by position, a missing one
// counting as 0 (1.2 equals 1.2.0; 1.10 is above 1.9); with equal numbers a
// text with a suffix is below one without, and two suffixes compare byte by
// byte. A part that is empty, not a number or too large counts as 0.
std::strong_ordering compare_versions(std::string_view a, std::string_view b);
