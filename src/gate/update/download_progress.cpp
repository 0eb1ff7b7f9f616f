/*
 * Adds each chunk's bytes to a running total and turns it into a whole percentage, reporting it
 * only when it differs from the last reported value.
 */
#include "gate/update/download_progress.hpp"

#include <cmath>

std::optional<int> DownloadProgress::on_chunk(std::uint64_t bytes, std::optional<std::uint64_t> total) {
  received_ += bytes;
  if (!total || *total == 0) return std::nullopt;
  const double share = std::floor(static_cast<double>(received_) / static_cast<double>(*total) * 100.0);
  const int pct = share >= 100.0 ? 100 : static_cast<int>(share);
  if (last_ == pct) return std::nullopt;
  last_ = pct;
  return pct;
}
