/*
 * Reads typed parameters out of a page invocation's JSON arguments and records only the first
 * failure as a message. After that failure, every later read does nothing and returns a default.
 * find locates a key or sets the "missing" error, and fail_kind sets the type error, using
 * describe to name the value it found.
 */
#include "app/commands/args.hpp"

#include <limits>

namespace commands {
namespace {

// Names the offending value for a type error: a boolean true becomes "boolean `true`" through
// json_text, while arrays and objects are named by kind only.
std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean `" + json_text(value) + "`";
    case Json::value_t::string: return "string " + json_text(value);
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + json_text(value) + "`";
    case Json::value_t::number_float: return "floating point `" + json_text(value) + "`";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "unsupported value";
  }
}

}  // namespace

const Json* Args::find(std::string_view key) {
  // Once an error is set, later reads never overwrite it, so the reported message is the first
  // failure's.
  if (failed()) return nullptr;
  // An argument value that is not an object counts as having no keys, so the key is reported as
  // missing rather than as a type error.
  if (args_.is_object()) {
    if (auto it = args_.find(key); it != args_.end()) return &*it;
  }
  error_ = "command " + std::string(command_) + " missing required key " + std::string(key);
  return nullptr;
}

void Args::fail_kind(std::string_view key, const Json& found, std::string_view expected) {
  error_ = "invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
           "`: invalid type: " + describe(found) + ", expected " + std::string(expected);
}

std::string Args::window() {
  if (failed()) return {};
  // An empty label sets the error but still returns an empty string, so callers must check
  // failed() before using it.
  if (window_.empty()) error_ = "current webview is not a window";
  return std::string(window_);
}

std::string Args::text(std::string_view key) {
  const Json* value = find(key);
  if (!value) return {};
  if (!value->is_string()) {
    fail_kind(key, *value, "a string");
    return {};
  }
  return value->get<std::string>();
}

bool Args::boolean(std::string_view key) {
  const Json* value = find(key);
  if (!value) return false;
  if (!value->is_boolean()) {
    fail_kind(key, *value, "a boolean");
    return false;
  }
  return value->get<bool>();
}

double Args::number(std::string_view key) {
  const Json* value = find(key);
  if (!value) return 0;
  auto number = json_number(*value);
  // json_number decides what counts as a number; any other value records "f64" as the expected
  // kind and yields 0.
  if (!number) fail_kind(key, *value, "f64");
  return number.value_or(0);
}

std::int32_t Args::integer(std::string_view key) {
  const Json* value = find(key);
  if (!value) return 0;
  constexpr auto low = std::numeric_limits<std::int32_t>::min();
  constexpr auto high = std::numeric_limits<std::int32_t>::max();
  // An unsigned value fits only up to 2147483647; 3000000000, for example, falls through to the
  // error.
  if (value->is_number_unsigned() && value->get<std::uint64_t>() <= std::uint64_t{high}) {
    return static_cast<std::int32_t>(value->get<std::uint64_t>());
  }
  // Excluding unsigned values keeps a large unsigned number from being reread as int64; a negative
  // value such as -5 is accepted when it is at or above INT32_MIN.
  if (value->is_number_integer() && !value->is_number_unsigned()) {
    const auto v = value->get<std::int64_t>();
    if (v >= low && v <= high) return static_cast<std::int32_t>(v);
  }
  fail_kind(key, *value, "i32");
  return 0;
}

std::optional<std::uint64_t> Args::optional_count(std::string_view key) {
  // Unlike find, a missing key or a non-object argument is not an error here and simply yields
  // nothing.
  if (failed() || !args_.is_object()) return std::nullopt;
  auto it = args_.find(key);
  if (it == args_.end() || it->is_null()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  // A negative integer such as -1 and any float fall through to the "u64" error.
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(it->get<std::int64_t>());
  }
  fail_kind(key, *it, "u64");
  return std::nullopt;
}

Json Args::any(std::string_view key) {
  const Json* value = find(key);
  // A missing key yields a JSON null, with the error already set by find.
  return value ? *value : Json();
}

}  // namespace commands
