/*
 * Wraps nlohmann::json's dump and parse with the program's rules. Both printers replace bad UTF-8
 * instead of throwing, and parsing first measures nesting with a flat scan, so a text that is too
 * deep is refused before the recursive parser ever sees it.
 */
#include "common/json.hpp"

#include <algorithm>

namespace {
constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";
}

std::string json_pretty(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::size_t json_nesting_depth(std::string_view text) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;  // the escaped character never ends the string
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        // Only an opening bracket can set a new deepest level, so the maximum is taken here; for
        // example, [[1],[2]] reaches 2.
        deepest = std::max(deepest, ++depth);
        break;
      case ']':
      case '}':
        // A stray closer in invalid text cannot wrap the unsigned depth below zero.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return deepest;
}

std::optional<Json> json_parse(std::string_view text) {
  if (json_nesting_depth(text) > json_max_depth) return std::nullopt;
  // With exceptions off, a syntax error or trailing text yields a discarded value instead of a
  // throw.
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<Json> json_parse_no_bom(std::string_view text) {
  if (text.starts_with(utf8_bom)) return std::nullopt;
  return json_parse(text);
}

std::optional<double> json_number(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}
