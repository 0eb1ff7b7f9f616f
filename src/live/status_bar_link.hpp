#pragma once
// Where the temporary data file reader hands over to the status-bar reader:
// the live readings merged into each payload sent, and the file's values for
// the live-and-file cross-check. Until the status-bar reader exists, the
// program links a no-op one.

#include <cstdint>

#include "common/json.hpp"

namespace live {

class StatusBarLink {
 public:
  virtual ~StatusBarLink() = default;
  // Adds the fresh live readings to a copy of a payload about to be sent.
  virtual void merge_live_readings(Json& /*payload*/) {}
  // A new file version with a living dinosaur: its write time and values.
  virtual void crosscheck_with_file(std::uint64_t /*written_ms*/, float /*hunger*/, float /*thirst*/) {}
  // Nothing to compare against any more (no dinosaur, or a dead one).
  virtual void reset_stat_models() {}
};

}  // namespace live
