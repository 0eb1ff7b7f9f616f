#pragma once
// Numbers in log lines: a fixed count of decimals, locale-independent.

#include <charconv>
#include <string>

namespace live {

inline std::string fixed_text(double value, int decimals) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (ec != std::errc{}) return "nan";
  return std::string(buffer, end);
}

// With an explicit sign: "+5.1", "-0.3".
inline std::string signed_fixed_text(double value, int decimals) {
  std::string text = fixed_text(value, decimals);
  return text.starts_with('-') ? text : "+" + text;
}

}  // namespace live
