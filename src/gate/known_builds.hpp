#pragma once
// KnownBuilds: the game's Steam build ids with the versions they carry, as
// the signed policy, the settings and the game's own log taught them. Only
// grows; the first pair of a build id wins.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using BuildPairs = std::vector<std::pair<std::uint64_t, std::string>>;

class KnownBuilds {
 public:
  // Appends each pair whose build id is not listed yet, compared with the
  // list as it grows.
  void merge(const BuildPairs& pairs);
  // The version of the first pair with this build id.
  std::optional<std::string> version_of(std::uint64_t build) const;
  // Appends without looking (the version reader has just looked).
  void append(std::uint64_t build, std::string version);

 private:
  mutable std::mutex lock_;
  BuildPairs pairs_;
};

// The one list of the process.
KnownBuilds& known_builds();
