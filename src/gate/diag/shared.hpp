#pragma once
// What the recorder, the worker, the consent commands and the forget path
// share: the switch, the in-memory queue, the folder, the lock of the files
// in it and the worker's wake-up. The program has one (program.hpp); tests
// make their own.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

#include "gate/diag/recording.hpp"

namespace diag {

namespace fs = std::filesystem;

// Cuts the worker's wait short.
class Wake {
 public:
  void wake() {
    std::lock_guard guard(lock_);
    flag_ = true;
    signal_.notify_all();
  }
  // Waits until woken or `ms` have passed (spurious wake-ups wait on), then
  // clears the flag. True when it was woken.
  bool wait_for(std::int64_t ms) {
    std::unique_lock guard(lock_);
    const bool woken = signal_.wait_for(guard, std::chrono::milliseconds(ms), [this] { return flag_; });
    flag_ = false;
    return woken;
  }
  // Takes a pending wake-up without waiting (a fake clock's wait).
  bool take() {
    std::lock_guard guard(lock_);
    const bool was = flag_;
    flag_ = false;
    return was;
  }

 private:
  std::mutex lock_;
  std::condition_variable signal_;
  bool flag_ = false;
};

struct Shared {
  std::atomic<bool> enabled{false};  // recording, storing and uploading are on
  DiagQueue queue;
  std::mutex file_lock;    // every touch of the files in the folder
  std::mutex forget_lock;  // one forget pass at a time
  // Held around every request, so a forget request never overtakes an
  // upload in progress: the service gets the batch first, then the forget.
  std::mutex send_lock;
  // Counts the forgets, bumped under the file lock as the id leaves; an
  // upload run that saw another count at its start belongs to a forgotten id.
  std::atomic<std::uint64_t> forgets{0};
  Wake wake;

  // Diagnostics on and no forget since `forgets` read `seen`.
  bool still_on(std::uint64_t seen) const { return enabled.load() && forgets.load() == seen; }

  // The folder, set once before the worker starts; false when already set.
  bool set_dir(fs::path dir) {
    std::lock_guard guard(dir_lock_);
    if (dir_) return false;
    dir_ = std::move(dir);
    return true;
  }
  std::optional<fs::path> dir() const {
    std::lock_guard guard(dir_lock_);
    return dir_;
  }
  std::optional<fs::path> diag_queue_path() const { return child("fila.jsonl"); }
  std::optional<fs::path> diag_id_path() const { return child("id"); }
  std::optional<fs::path> diag_forget_path() const { return child("esquecer"); }

 private:
  std::optional<fs::path> child(const char* name) const {
    auto d = dir();
    if (!d) return std::nullopt;
    return *d / name;
  }
  mutable std::mutex dir_lock_;
  std::optional<fs::path> dir_;
};

}  // namespace diag
