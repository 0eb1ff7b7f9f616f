/*
 * Keeps one atomic pointer to the installed recorder; diag_record forwards to it when set and
 * drops the event otherwise.
 */
#include "core/diag_record.hpp"

#include <atomic>

namespace {
std::atomic<DiagRecorder*> installed{nullptr};
}  // namespace

void diag_record(std::string_view type, Json fields) {
  if (DiagRecorder* recorder = installed.load(std::memory_order_acquire)) recorder->record(type, std::move(fields));
}

void set_diag_recorder(DiagRecorder* recorder) { installed.store(recorder, std::memory_order_release); }
