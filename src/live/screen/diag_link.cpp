/*
 * Holds one process-wide diagnostics recorder: setting it replaces it under a mutex, and recording
 * calls a copy of it.
 */
#include "live/screen/diag_link.hpp"

#include <mutex>

namespace live {
namespace {

std::mutex record_lock;
ScreenDiagRecord& recorder() {
  static ScreenDiagRecord record;
  return record;
}

}  // namespace

void set_screen_diag_record(ScreenDiagRecord record) {
  std::lock_guard guard(record_lock);
  recorder() = std::move(record);
}

void screen_diag_record(std::string_view type, const Json& fields) {
  ScreenDiagRecord record;
  {
    std::lock_guard guard(record_lock);
    // The recorder is copied under the lock and called after the lock is released, so a slow
    // recorder never holds the lock.
    record = recorder();
  }
  if (record) record(type, fields);
}

}  // namespace live
