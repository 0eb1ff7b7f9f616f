#pragma once
// GateState: where the version gate stands, one record for the process
// behind one lock, and the snapshot of it the pages are sent as "portao".

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "common/json.hpp"
#include "gate/game_version_info.hpp"
#include "gate/policy_payload.hpp"

struct GateRecord {
  std::optional<std::uint64_t> next_attempt_ms;  // wall clock of the next planned attempt
  std::optional<std::uint64_t> opening_ms;       // gate thread start to its first pass
  std::optional<PolicyPayload> policy;           // the last accepted signed policy
  std::optional<std::string> newer_version;      // a published version that does not force an update
  Json update_detail = nullptr;                  // {"etapa", "versao", ...} of a forced update
  std::string fase = "verificando";
  std::uint32_t attempt = 0;
  bool paused = false;
  bool critical = false;
  bool started_with_game = false;
  bool clock_error = false;
  bool reserve = false;
  bool file_ok = false;
};

// The record is made with its defaults by the first edit. Editors hold the
// lock only to change fields: no event, window, request or other lock inside.
class GateStateStore {
 public:
  template <typename Edit>
  auto edit(Edit&& edit) {
    std::lock_guard guard(lock_);
    if (!record_) record_.emplace();
    return std::forward<Edit>(edit)(*record_);
  }
  bool exists() const {
    std::lock_guard guard(lock_);
    return record_.has_value();
  }

 private:
  mutable std::mutex lock_;
  std::optional<GateRecord> record_;
};

// What the snapshot reads besides the record.
struct SnapshotInputs {
  std::string app_version;
  GameVersionInfo game;
  std::int64_t now_ms = 0;  // wall clock
  std::uint64_t seq = 0;
  std::uint64_t policy_requests = 0;
  std::uint64_t file_requests = 0;
  std::int64_t server_clock_delta = 0;
};

// The 19-key GateSnapshot.
Json gate_snapshot_json(const GateRecord& record, const SnapshotInputs& inputs);

// Snapshot numbers: the wall-clock milliseconds of the first snapshot, then
// one more for each.
class SnapshotSequence {
 public:
  std::uint64_t next(std::int64_t now_ms);

 private:
  std::mutex lock_;
  std::optional<std::uint64_t> base_;
  std::uint64_t count_ = 0;
};
