#include "common/json.hpp"

namespace {
constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";
}

std::string json_pretty(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<Json> json_parse(std::string_view text) {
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
