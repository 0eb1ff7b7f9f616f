#pragma once
// Named per-user locks that live exactly as long as the process holding them:
// lock files in $XDG_RUNTIME_DIR (else a 0700 folder of the user's own under
// /tmp), held with open-file-description locks, so the kernel lets go when
// the holder ends, and never inherited by started programs (close-on-exec).
//
// The main program holds `Kestrom-instancia` while it runs; the launcher
// holds `Kestrom-vigia`. Each tests the other's.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/environment.hpp"

namespace fs = std::filesystem;

inline constexpr std::string_view instance_lock_name = "Kestrom-instancia";
inline constexpr std::string_view launcher_lock_name = "Kestrom-vigia";

// The folder of the lock files: $XDG_RUNTIME_DIR when it is an absolute
// folder, else /tmp/skarvel-<uid>, created 0700 and used only when it is a
// real folder owned by this user and closed to others. Nothing otherwise.
std::optional<fs::path> lock_folder(const EnvLookup& env = process_env);

// A held lock; the lock goes when the object (or the process) goes.
class NamedLock {
 public:
  NamedLock(NamedLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  NamedLock& operator=(NamedLock&& other) noexcept;
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;
  ~NamedLock();

 private:
  friend struct NamedLockAttempt try_named_lock(std::string_view, const fs::path&);
  explicit NamedLock(int fd) : fd_(fd) {}
  int fd_;
};

struct NamedLockAttempt {
  enum class Outcome {
    acquired,
    held_elsewhere,  // another process holds it, or its file is closed to us
    failed,          // no folder, or the file could not be opened for another reason
  };
  Outcome outcome = Outcome::failed;
  std::optional<NamedLock> lock;  // acquired only
};

NamedLockAttempt try_named_lock(std::string_view name, const fs::path& folder);

// True when a process other than the caller's own lock objects holds the
// lock, or its file exists under rights that keep us out. Takes nothing.
bool named_lock_held(std::string_view name, const fs::path& folder);

// Takes the instance lock for the life of the process. True when another
// instance holds it (so this start is not the only one), false otherwise,
// a lock that could not be had for any other reason included.
bool mark_instance(const EnvLookup& env = process_env);

// Takes the instance lock when it is free: true when this process holds it
// (taken now or before). The start of a program whose predecessor let go of
// it on purpose, to hand its role over.
bool take_instance_lock(const EnvLookup& env = process_env);

// True while this process holds the instance lock (mark_instance took it).
bool holds_instance_lock();

// True when another process holds the instance lock.
bool instance_held_elsewhere(const EnvLookup& env = process_env);

// Lets go of the instance lock before the program starts its own successor,
// so the new process finds itself the only instance. A wait of
// take_instance_lock_when_free still running stops.
void release_instance_lock();

// Takes the instance lock back: now when it is free (true), else as soon as
// whoever holds it lets go, looking every `step` on a thread of its own,
// until this process lets go of the instance again. `on_taken` runs once the
// lock is held (on that thread when later).
bool take_instance_lock_when_free(std::function<void()> on_taken,
                                  std::chrono::milliseconds step = std::chrono::milliseconds(250),
                                  const EnvLookup& env = process_env);
