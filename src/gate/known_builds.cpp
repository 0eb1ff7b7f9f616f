/*
 * A lock-guarded list of build ids and versions, searched in order so that the first pair for an
 * id is the one read.
 */
#include "gate/known_builds.hpp"

#include <algorithm>

void KnownBuilds::merge(const BuildPairs& pairs) {
  std::lock_guard guard(lock_);
  for (const auto& pair : pairs) {
    // Each pair is checked against the list as it grows, so an id repeated within pairs keeps only
    // its first version.
    const bool listed = std::any_of(pairs_.begin(), pairs_.end(), [&](const auto& p) { return p.first == pair.first; });
    if (!listed) pairs_.push_back(pair);
  }
}

std::optional<std::string> KnownBuilds::version_of(std::uint64_t build) const {
  std::lock_guard guard(lock_);
  for (const auto& [id, version] : pairs_)
    if (id == build) return version;
  return std::nullopt;
}

void KnownBuilds::append(std::uint64_t build, std::string version) {
  std::lock_guard guard(lock_);
  pairs_.emplace_back(build, std::move(version));
}

KnownBuilds& known_builds() {
  static auto* list = new KnownBuilds;  // used by threads that are never joined
  return *list;
}
