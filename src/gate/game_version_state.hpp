#pragma once
// GameVersionState: what the version reader last saw of the game's log and
// Steam manifest, and the outcome it last published, behind one lock.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "gate/game_version_info.hpp"

struct GameVersionRecord {
  bool log_fingerprint = false;
  std::uint64_t log_head_hash = 0;
  std::uintmax_t log_size = 0;
  bool manifest_build_known = false;
  std::uint64_t manifest_build = 0;
  std::uint64_t manifest_update_time = 0;
  GameVersionInfo published;
  std::string last_log_error;
  std::optional<std::string> log_version;
  std::int64_t log_version_time = 0;
  std::optional<std::filesystem::path> manifest_path;
  std::int64_t manifest_time = 0;          // modification time of the last successful read
  std::int64_t manifest_failed_time = -1;  // modification time of the last failed read
};

class GameVersionState {
 public:
  template <typename Edit>
  auto edit(Edit&& edit) {
    std::lock_guard guard(lock_);
    if (!record_) record_.emplace();
    return std::forward<Edit>(edit)(*record_);
  }
  GameVersionInfo published() const {
    std::lock_guard guard(lock_);
    return record_ ? record_->published : GameVersionInfo{};
  }

 private:
  mutable std::mutex lock_;
  std::optional<GameVersionRecord> record_;
};

GameVersionState& game_version_state();
