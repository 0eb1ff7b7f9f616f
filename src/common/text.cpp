#include "common/text.hpp"

#include <cstdint>

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0.
std::size_t utf8_sequence_length(std::string_view s) {
  const auto b0 = static_cast<std::uint8_t>(s[0]);
  if (b0 < 0x80) return 1;
  std::size_t len = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;  // bounds of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;        // no overlong forms
    if (b0 == 0xED) hi = 0x9F;        // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;        // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  const auto b1 = static_cast<std::uint8_t>(s[1]);
  if (b1 < lo || b1 > hi) return 0;
  for (std::size_t i = 2; i < len; ++i) {
    const auto b = static_cast<std::uint8_t>(s[i]);
    if (b < 0x80 || b > 0xBF) return 0;
  }
  return len;
}

// Calls `on_char(piece)` for each character, with ill-formed bytes replaced;
// stops when `on_char` returns false.
template <typename F>
void for_each_char(std::string_view text, F&& on_char) {
  while (!text.empty()) {
    const std::size_t len = utf8_sequence_length(text);
    if (len == 0) {
      if (!on_char(replacement)) return;
      text.remove_prefix(1);
    } else {
      if (!on_char(text.substr(0, len))) return;
      text.remove_prefix(len);
    }
  }
}

bool is_line_breaking_or_control(std::string_view ch) {
  if (ch.size() == 1) {
    const auto c = static_cast<std::uint8_t>(ch[0]);
    return c < 0x20 || c == 0x7F;
  }
  // C1 controls (NEL among them) and the Unicode line and paragraph separators.
  if (ch.size() == 2 && static_cast<std::uint8_t>(ch[0]) == 0xC2) {
    return static_cast<std::uint8_t>(ch[1]) <= 0x9F;
  }
  if (ch.size() != 3) return false;
  // U+2028, U+2029, and the bidirectional embeddings, overrides and
  // isolates (U+202A..U+202E, U+2066..U+2069), which would turn the rest of
  // a log line around when it is shown.
  const auto b1 = static_cast<std::uint8_t>(ch[0]);
  const auto b2 = static_cast<std::uint8_t>(ch[1]);
  const auto b3 = static_cast<std::uint8_t>(ch[2]);
  if (b1 != 0xE2) return false;
  return (b2 == 0x80 && b3 >= 0xA8 && b3 <= 0xAE) || (b2 == 0x81 && b3 >= 0xA6 && b3 <= 0xA9);
}

}  // namespace

std::string utf8_sanitize(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_char(text, [&](std::string_view ch) {
    out.append(ch);
    return true;
  });
  return out;
}

std::string utf8_truncate(std::string_view text, std::size_t max_chars) {
  std::string out;
  std::size_t count = 0;
  for_each_char(text, [&](std::string_view ch) {
    if (count == max_chars) return false;
    out.append(ch);
    ++count;
    return true;
  });
  return out;
}

std::u32string utf8_decode(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for_each_char(text, [&](std::string_view ch) {
    const auto b0 = static_cast<std::uint8_t>(ch[0]);
    char32_t c = 0;
    if (ch.size() == 1) {
      c = b0;
    } else {
      // The lead byte keeps 7 - length bits; each continuation byte adds six.
      c = b0 & (0x7Fu >> ch.size());
      for (std::size_t i = 1; i < ch.size(); ++i) {
        c = (c << 6) | (static_cast<std::uint8_t>(ch[i]) & 0x3Fu);
      }
    }
    out.push_back(c);
    return true;
  });
  return out;
}

std::string_view trim_white_space(std::string_view text) {
  // Each is a whole UTF-8 sequence, so matching bytes at either end cannot
  // cut a character apart.
  static constexpr std::string_view spaces[] = {
      "\t", "\n", "\v", "\f", "\r", " ", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80",
      "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84",
      "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
      "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
      "\xE3\x80\x80"};
  for (bool trimmed = true; trimmed;) {
    trimmed = false;
    for (std::string_view space : spaces) {
      if (text.starts_with(space)) {
        text.remove_prefix(space.size());
        trimmed = true;
      }
      if (text.ends_with(space)) {
        text.remove_suffix(space.size());
        trimmed = true;
      }
    }
  }
  return text;
}

std::string log_safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_char(text, [&](std::string_view ch) {
    if (is_line_breaking_or_control(ch)) {
      out.push_back(' ');
    } else {
      out.append(ch);
    }
    return true;
  });
  return out;
}
