#pragma once
// The download's percentage as the gate window shows it: a whole number,
// floor(received / total x 100) capped at 100, announced when it changes
// (always at the first chunk). Without a total nothing follows the 0 shown
// before the download.

#include <cstdint>
#include <optional>

class DownloadProgress {
 public:
  // The percentage to announce after a chunk of `bytes`, if any.
  std::optional<int> on_chunk(std::uint64_t bytes, std::optional<std::uint64_t> total);

 private:
  std::uint64_t received_ = 0;
  std::optional<int> last_;
};
