/*
 * Turns one member of a command's JSON argument object into a typed value, or into the rejection
 * text built by missing and invalid. Every reader starts at member, which treats a non-object
 * argument value, an absent key and a null all as missing. The optional readers return an empty
 * optional in that case and otherwise defer to their required counterpart, so a present value of
 * the wrong type is still an error. Whole numbers go through integral, which keeps only values
 * stored as JSON integers that fit a signed 64-bit value.
 */
#include "shell/builtins/args.hpp"

#include <cmath>

namespace shell::builtins {

namespace {

const Json* member(const Json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() || it->is_null() ? nullptr : &*it;
}

// Unsigned and signed storage are checked apart: an unsigned value above INT64_MAX, such as 2^63,
// is refused instead of wrapping negative, and a value held as floating point, such as 2.0, is
// refused too.
std::optional<std::int64_t> integral(const Json& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

}  // namespace

std::string missing(const char* key) { return std::string("missing argument ") + key; }

std::string invalid(const char* key, const char* expected) {
  return std::string("invalid argument ") + key + ": expected " + expected;
}

Arg<std::string> text_arg(const Json& args, const char* key) {
  const Json* v = member(args, key);
  if (!v) return std::unexpected(missing(key));
  if (!v->is_string()) return std::unexpected(invalid(key, "a text"));
  return v->get<std::string>();
}

Arg<std::optional<std::string>> optional_text_arg(const Json& args, const char* key) {
  if (!member(args, key)) return std::optional<std::string>();
  auto v = text_arg(args, key);
  if (!v) return std::unexpected(v.error());
  return std::optional<std::string>(std::move(*v));
}

Arg<bool> bool_arg(const Json& args, const char* key) {
  const Json* v = member(args, key);
  if (!v) return std::unexpected(missing(key));
  if (!v->is_boolean()) return std::unexpected(invalid(key, "a boolean"));
  return v->get<bool>();
}

Arg<std::optional<bool>> optional_bool_arg(const Json& args, const char* key) {
  if (!member(args, key)) return std::optional<bool>();
  auto v = bool_arg(args, key);
  if (!v) return std::unexpected(v.error());
  return std::optional<bool>(*v);
}

Arg<std::int64_t> int_arg(const Json& args, const char* key, std::int64_t min, std::int64_t max) {
  const Json* v = member(args, key);
  if (!v) return std::unexpected(missing(key));
  const auto n = integral(*v);
  // A value outside [min, max] and a non-integral one get the same text, e.g. 7 with max 5 gives
  // "invalid argument key: expected an integer in range".
  if (!n || *n < min || *n > max) return std::unexpected(invalid(key, "an integer in range"));
  return *n;
}

Arg<std::optional<std::int64_t>> optional_int_arg(const Json& args, const char* key, std::int64_t min,
                                                  std::int64_t max) {
  if (!member(args, key)) return std::optional<std::int64_t>();
  auto v = int_arg(args, key, min, max);
  if (!v) return std::unexpected(v.error());
  return std::optional<std::int64_t>(*v);
}

Arg<double> number_arg(const Json& args, const char* key) {
  const Json* v = member(args, key);
  if (!v) return std::unexpected(missing(key));
  const auto n = json_number(*v);
  if (!n || !std::isfinite(*n)) return std::unexpected(invalid(key, "a number"));
  return *n;
}

Arg<std::vector<std::uint8_t>> bytes_arg(const Json& args, const char* key, std::size_t max) {
  const Json* v = member(args, key);
  if (!v) return std::unexpected(missing(key));
  // The length is checked before any element is read or space reserved, so at most max bytes are
  // ever allocated; a single element such as 256, -1 or 1.5 fails the whole array.
  if (!v->is_array() || v->size() > max) return std::unexpected(invalid(key, "an array of bytes"));
  std::vector<std::uint8_t> out;
  out.reserve(v->size());
  for (const auto& b : *v) {
    const auto n = integral(b);
    if (!n || *n < 0 || *n > 255) return std::unexpected(invalid(key, "an array of bytes"));
    out.push_back(static_cast<std::uint8_t>(*n));
  }
  return out;
}

Arg<std::vector<std::string>> texts_arg(const Json& args, const char* key, std::size_t max) {
  const Json* v = member(args, key);
  if (!v) return std::unexpected(missing(key));
  if (!v->is_array() || v->size() > max) return std::unexpected(invalid(key, "an array of texts"));
  std::vector<std::string> out;
  for (const auto& t : *v) {
    if (!t.is_string()) return std::unexpected(invalid(key, "an array of texts"));
    out.push_back(t.get<std::string>());
  }
  return out;
}

}  // namespace shell::builtins
