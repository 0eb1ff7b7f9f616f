/*
 * Checks a verified policy payload's JSON object key by key and fills a PolicyPayload, stopping at
 * the first bad key with a Malformed error named after it. Each helper in the anonymous namespace
 * judges one kind of value (version strings, non-negative integers, clamped intervals, build-id
 * keys, notices) and returns nothing or false on rejection; parse_policy_payload turns that into
 * the key's error. The optional keys "jogo_builds", "aviso" and "rev" may be absent or null. The
 * two intervals fall back to defaults on any unusable value, so they never fail the parse.
 */
#include "gate/policy_payload.hpp"

#include "common/text.hpp"
#include "gate/version_text.hpp"

#include <algorithm>
#include <charconv>

namespace {

constexpr std::size_t max_tested_versions = 50;
constexpr std::size_t max_builds = 50;
constexpr std::size_t max_notices = 13;
constexpr std::size_t max_notice_chars = 240;

// The returned pointer points into `object` and stays valid only while that object lives; a
// missing key gives nullptr.
const Json* member(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Treats a JSON null the same as a missing key, so optional keys may be sent as null.
bool absent_or_null(const Json* value) { return value == nullptr || value->is_null(); }

// JSON integers only: 5000.0 is a float, and a float is never taken as one.
std::optional<std::uint64_t> non_negative_integer(const Json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  // A negative literal such as -1 is a signed integer and is rejected here rather than converted.
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  }
  return std::nullopt;
}

bool is_version_string(const Json& value) {
  return value.is_string() && is_version_text(value.get_ref<const std::string&>());
}

std::optional<std::string> version_member(const Json& payload, const char* key) {
  const Json* value = member(payload, key);
  if (value == nullptr || !is_version_string(*value)) return std::nullopt;
  return value->get<std::string>();
}

// The JSON reader keeps an integer literal beyond 2^64 - 1 as a float; such
// a float is a whole number above every bound, so it clamps to the top.
bool beyond_unsigned_range(const Json* value) {
  // The constant is 2^64 as a double: 1e20 passes this test and clamps to `high`, while 5000.0
  // does not and falls through to the default.
  return value != nullptr && value->is_number_float() && value->get<double>() >= 18446744073709551616.0;
}

std::uint64_t clamped_or(const Json* value, std::uint64_t low, std::uint64_t high,
                         std::uint64_t otherwise) {
  if (beyond_unsigned_range(value)) return high;
  const auto number = non_negative_integer(value);
  // Worked cases for intervalo_assinado_s: 30 becomes 60, 99999 becomes 21600, and a string, a
  // negative number or 5000.0 gives the default 3600.
  return number ? std::clamp(*number, low, high) : otherwise;
}

// 1 to 12 characters: an optional "+" and decimal digits.
std::optional<std::uint64_t> build_id(std::string_view key) {
  // A key such as "+123" gives 123, while "12a", "-5" and a lone "+" (empty once the sign is
  // removed) give nothing.
  if (key.empty() || key.size() > 12) return std::nullopt;
  std::string_view digits = key;
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(),
                                     [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t id = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), id);  // 12 digits always fit
  return id;
}

// A notice is shown to the user: real text, short, with no markup brackets
// and no control characters.
bool is_notice(const Json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  if (trim_white_space(text).empty()) return false;
  // The 240 limit is applied to utf8_decode's output, not to the byte length of the string.
  const std::u32string chars = utf8_decode(text);
  if (chars.size() > max_notice_chars) return false;
  return std::none_of(chars.begin(), chars.end(), [](char32_t c) {
    return c == '<' || c == '>' || c <= 0x1F || (c >= 0x7F && c <= 0x9F);
  });
}

std::optional<std::vector<std::string>> tested_versions(const Json* value) {
  // The list must hold 1 to 50 entries, every one a version string; an empty array is rejected,
  // not treated as absent.
  if (value == nullptr || !value->is_array() || value->empty() || value->size() > max_tested_versions ||
      !std::all_of(value->begin(), value->end(), is_version_string)) {
    return std::nullopt;
  }
  return value->get<std::vector<std::string>>();
}

std::optional<std::vector<std::pair<std::uint64_t, std::string>>> known_builds(const Json* value) {
  std::vector<std::pair<std::uint64_t, std::string>> builds;
  // Absent or null yields an empty list rather than a failure.
  if (absent_or_null(value)) return builds;
  if (!value->is_object() || value->size() > max_builds) return std::nullopt;
  // Keys "5" and "+5" are distinct object keys that both map to id 5, and both pairs are kept.
  for (const auto& [key, version] : value->items()) {
    const auto id = build_id(key);
    if (!id || !is_version_string(version)) return std::nullopt;
    builds.emplace_back(*id, version.get<std::string>());
  }
  return builds;
}

}  // namespace

PolicyResult parse_policy_payload(const Json& payload, std::uint64_t ts) {
  PolicyPayload policy;
  // A payload that is not an object is reported under "app_min", the first key checked.
  if (!payload.is_object()) return GateError::malformed("app_min");
  // The keys are checked in this order, so the error names the first one that is missing or not a
  // version string.
  for (auto [key, field] : {std::pair{"app_min", &policy.app_min},
                            std::pair{"app_ultima", &policy.app_ultima},
                            std::pair{"jogo_alvo", &policy.jogo_alvo}}) {
    auto version = version_member(payload, key);
    if (!version) return GateError::malformed(key);
    *field = std::move(*version);
  }
  // Rejected only when compare_versions ranks app_min after app_ultima; equal versions pass.
  if (compare_versions(policy.app_min, policy.app_ultima) > 0) return GateError::malformed("app_min");

  auto tested = tested_versions(member(payload, "jogo_testadas"));
  if (!tested) return GateError::malformed("jogo_testadas");
  policy.jogo_testadas = std::move(*tested);

  auto builds = known_builds(member(payload, "jogo_builds"));
  if (!builds) return GateError::malformed("jogo_builds");
  policy.jogo_builds = std::move(*builds);

  const Json* aviso = member(payload, "aviso");
  if (!absent_or_null(aviso)) {
    // Iterating the object visits its values, so only the notice texts are checked, not the keys;
    // an empty object passes.
    if (!aviso->is_object() || aviso->size() > max_notices ||
        !std::all_of(aviso->begin(), aviso->end(), is_notice)) {
      return GateError::malformed("aviso");
    }
    policy.aviso = *aviso;
  }

  policy.intervalo_assinado_s = clamped_or(member(payload, "intervalo_assinado_s"), 60, 21600, 3600);

  const Json* rev = member(payload, "rev");
  if (!absent_or_null(rev)) {
    // Unlike the intervals, a present "rev" that is negative, fractional or not a number fails the
    // whole parse; absent or null leaves 0.
    const auto number = non_negative_integer(rev);
    if (!number) return GateError::malformed("rev");
    policy.rev = *number;
  }

  policy.intervalo_arquivo_s = clamped_or(member(payload, "intervalo_arquivo_s"), 30, 600, 60);
  // ts comes from the caller, which has already checked it.
  policy.ts = ts;
  return policy;
}
