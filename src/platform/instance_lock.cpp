/*
 * Keeps one instance per user with an open-file-description write lock on <name>.lock. The hold
 * lives in a mutex-guarded optional NamedLock, and closing its descriptor ends the lock. A counter
 * bumped by each release and each new wait tells a detached polling thread when it is no longer
 * wanted.
 */
#include "platform/instance_lock.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace {

fs::path lock_file(const fs::path& folder, std::string_view name) {
  return folder / (std::string(name) + ".lock");
}

// A write lock over the whole file, on the open file description.
struct flock whole_file(short type) {
  struct flock fl{};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  // Length zero covers the file to its end, whatever its size.
  fl.l_len = 0;
  fl.l_pid = 0;
  return fl;
}

bool private_folder(const fs::path& path) {
  struct stat st{};
  // lstat does not follow a link, so a symlink planted at the /tmp path fails the folder test
  // below.
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  // Group or other bits are stripped to 0700; a folder that cannot be tightened is refused.
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) return false;
  return true;
}

std::mutex instance_lock_guard;
std::optional<NamedLock> instance_lock;
// Counts the times the instance was let go of or waited for, so that a wait
// started before knows it is no longer wanted.
std::uint64_t instance_wanted_since = 0;

}  // namespace

std::optional<fs::path> lock_folder(const EnvLookup& env) {
  if (auto runtime = env("XDG_RUNTIME_DIR"); runtime && !runtime->empty()) {
    fs::path path(*runtime);
    std::error_code ec;
    if (path.is_absolute() && fs::is_directory(path, ec)) return path;
  }
  const fs::path fallback = fs::path("/tmp") / ("skarvel-" + std::to_string(::geteuid()));
  ::mkdir(fallback.c_str(), 0700);  // may exist already; checked next
  if (!private_folder(fallback)) return std::nullopt;
  return fallback;
}

NamedLock& NamedLock::operator=(NamedLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

NamedLock::~NamedLock() {
  if (fd_ >= 0) ::close(fd_);
}

NamedLockAttempt try_named_lock(std::string_view name, const fs::path& folder) {
  // O_NOFOLLOW refuses a symlink in the lock file's place; an EACCES from open is read as another
  // holder, any other error as failure.
  const int fd = ::open(lock_file(folder, name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    return {errno == EACCES ? NamedLockAttempt::Outcome::held_elsewhere : NamedLockAttempt::Outcome::failed, {}};
  }
  struct flock fl = whole_file(F_WRLCK);
  // F_OFD_SETLK does not wait: EAGAIN or EACCES means another open description holds a conflicting
  // lock.
  if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    const int error = errno;
    ::close(fd);
    const bool busy = error == EAGAIN || error == EACCES;
    return {busy ? NamedLockAttempt::Outcome::held_elsewhere : NamedLockAttempt::Outcome::failed, {}};
  }
  return {NamedLockAttempt::Outcome::acquired, NamedLock(fd)};
}

bool named_lock_held(std::string_view name, const fs::path& folder) {
  const int fd = ::open(lock_file(folder, name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno == EACCES;
  struct flock fl = whole_file(F_WRLCK);
  // F_OFD_GETLK leaves l_type F_UNLCK when the lock could be placed; any other type means a
  // conflicting holder.
  const bool held = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

bool mark_instance(const EnvLookup& env) {
  const auto folder = lock_folder(env);
  if (!folder) return false;
  auto attempt = try_named_lock(instance_lock_name, *folder);
  if (attempt.outcome == NamedLockAttempt::Outcome::acquired) {
    std::lock_guard guard(instance_lock_guard);
    instance_lock = std::move(attempt.lock);
    // An acquired lock is kept and gives false, as does a failure; true only when the lock is held
    // elsewhere.
    return false;
  }
  return attempt.outcome == NamedLockAttempt::Outcome::held_elsewhere;
}

bool take_instance_lock(const EnvLookup& env) {
  if (holds_instance_lock()) return true;
  const auto folder = lock_folder(env);
  if (!folder) return false;
  auto attempt = try_named_lock(instance_lock_name, *folder);
  if (attempt.outcome != NamedLockAttempt::Outcome::acquired) return false;
  std::lock_guard guard(instance_lock_guard);
  instance_lock = std::move(attempt.lock);
  return true;
}

bool holds_instance_lock() {
  std::lock_guard guard(instance_lock_guard);
  return instance_lock.has_value();
}

bool instance_held_elsewhere(const EnvLookup& env) {
  // OFD locks conflict even within one process, so the probe would report this process's own hold;
  // that case is answered first.
  if (holds_instance_lock()) return false;
  const auto folder = lock_folder(env);
  return folder && named_lock_held(instance_lock_name, *folder);
}

void release_instance_lock() {
  std::lock_guard guard(instance_lock_guard);
  // Bumping the counter voids any pending wait, so a hand-over is not undone by that thread
  // retaking the lock.
  ++instance_wanted_since;
  instance_lock.reset();
}

bool take_instance_lock_when_free(std::function<void()> on_taken, std::chrono::milliseconds step,
                                  const EnvLookup& env) {
  std::uint64_t wanted = 0;
  {
    std::lock_guard guard(instance_lock_guard);
    wanted = ++instance_wanted_since;
  }
  if (take_instance_lock(env)) {
    on_taken();
    return true;
  }
  const auto folder = lock_folder(env);
  if (!folder) return false;
  std::thread([folder = *folder, wanted, step, on_taken = std::move(on_taken)] {
    for (;;) {
      std::this_thread::sleep_for(step);
      auto attempt = try_named_lock(instance_lock_name, folder);
      {
        std::lock_guard guard(instance_lock_guard);
        // Let go of on purpose (a hand-over) or had another way: not wanted here any more.
        if (instance_wanted_since != wanted || instance_lock) return;
        if (attempt.outcome == NamedLockAttempt::Outcome::failed) return;
        if (attempt.outcome != NamedLockAttempt::Outcome::acquired) continue;
        instance_lock = std::move(attempt.lock);
      }
      // Called after the mutex is released, so on_taken may use the functions here without
      // deadlock.
      on_taken();
      return;
    }
  }).detach();
  // False means not taken now; on_taken may still run later on the waiting thread.
  return false;
}
