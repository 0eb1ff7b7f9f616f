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
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.hpp"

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
  std::mutex file_lock;    // every touch of the files in the folder, and `owed`
  std::mutex forget_lock;  // one forget pass at a time
  // Held around every request, so a forget request never overtakes an
  // upload in progress: the service gets the batch first, then the forget.
  // Taken before file_lock where both are held.
  std::mutex send_lock;

  // What the forget path knows beside the file "esquecer", under file_lock.
  struct Owed {
    // Ids whose forget is owed but that "esquecer" could not take (a full or
    // read-only folder): the passes send them from here and write them down
    // once the file takes them.
    std::vector<std::string> unwritten;
    // Ids whose forget the service took during this run; a stored "id"
    // among them (one that could not be deleted) is never used again.
    std::set<std::string, std::less<>> taken;
    // When an upload of an id last ended without an answer. The service may
    // still store it after that, so a forget sent before `late_store_ms` had
    // passed is sent again by a later pass.
    std::map<std::string, std::int64_t, std::less<>> unanswered;
  } owed;
  // How long after we stopped waiting a service may still store an upload:
  // a few of the sender's timeouts.
  std::int64_t late_store_ms = 60'000;
  std::function<std::int64_t()> clock_ms = monotonic_ms;  // real time, for late_store_ms
  // A line of the program's log under the diagnostics' tag; none in tests that do not look.
  std::function<void(std::string_view)> log;
  // True while the user's switch-off is not in the settings file, so a
  // restart would read diagnostics on again; it tries to save it first.
  // Unset (tests of the files alone): never.
  std::function<bool()> switch_off_unsaved;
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
  // "id" renamed when a forget could not be written down, or when the
  // switch-off could not be saved: a rename needs no free space. It holds
  // the forgotten id (or nothing) and says the user's last word was off.
  std::optional<fs::path> diag_switch_off_path() const { return child("id.esquecer"); }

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
