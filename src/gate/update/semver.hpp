#pragma once
// Semantic versions by the SemVer 2.0 rules: what "newer" means for an
// update. Pre-release identifiers count (2.8.0-beta.2 < 2.8.0), build
// metadata does not (2.8.0+7 == 2.8.0).

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers
};

// Nothing for a text that is not a SemVer 2.0 version (leading zeros, empty
// identifiers, other characters, numbers past 64 bits).
std::optional<SemVer> parse_semver(std::string_view text);

// SemVer precedence.
std::strong_ordering semver_order(const SemVer& a, const SemVer& b);

// True only when both texts are versions and `candidate` comes after `current`.
bool semver_newer(std::string_view candidate, std::string_view current);
