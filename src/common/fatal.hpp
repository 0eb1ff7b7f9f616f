#pragma once
#include <string_view>

// Ends the process at once on an internal invariant failure: the text goes
// to standard error, nothing is logged, nothing unwinds.
[[noreturn]] void fatal_exit(std::string_view text) noexcept;
