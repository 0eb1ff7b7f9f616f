/*
 * Checks named lock files and the process-wide instance lock built on them. try_named_lock returns
 * an outcome together with a lock object, and resetting that object lets go of the lock.
 * named_lock_held probes a lock from outside without taking it, and lock_folder chooses where the
 * lock files live. mark_instance, take_instance_lock, take_instance_lock_when_free and
 * release_instance_lock share one instance lock held by the process, so each test releases it
 * before ending; otherwise the next test would find it held.
 */
#include "platform/instance_lock.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <memory>

#include "platform/process.hpp"
#include "support/temp_dir.hpp"

TEST(NamedLock, HeldUntilReleasedAndSeenByOthers) {
  TempDir dir;
  EXPECT_FALSE(named_lock_held("Kestrom-vigia", dir.path()));  // no file yet
  auto first = try_named_lock("Kestrom-vigia", dir.path());
  ASSERT_EQ(first.outcome, NamedLockAttempt::Outcome::acquired);
  EXPECT_TRUE(named_lock_held("Kestrom-vigia", dir.path()));
  // Even from the same process, a second attempt reports held_elsewhere while the first lock is
  // alive.
  EXPECT_EQ(try_named_lock("Kestrom-vigia", dir.path()).outcome, NamedLockAttempt::Outcome::held_elsewhere);
  EXPECT_FALSE(named_lock_held("Kestrom-instancia", dir.path()));

  struct stat st{};
  ASSERT_EQ(::stat((dir / "Kestrom-vigia.lock").c_str(), &st), 0);
  // The lock file is created readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Resetting the lock object releases it, and the lock can then be taken again.
  first.lock.reset();
  EXPECT_FALSE(named_lock_held("Kestrom-vigia", dir.path()));
  EXPECT_EQ(try_named_lock("Kestrom-vigia", dir.path()).outcome, NamedLockAttempt::Outcome::acquired);
}

TEST(NamedLock, StartedProgramsDoNotInheritIt) {
  TempDir dir;
  auto lock = try_named_lock("Kestrom-instancia", dir.path());
  ASSERT_EQ(lock.outcome, NamedLockAttempt::Outcome::acquired);
  // The child starts while the lock is held and outlives the release below, so any holder it
  // inherited would still be there at the check.
  const auto child = spawn_detached({"sleep", "3"});
  ASSERT_TRUE(child);
  lock.lock.reset();
  // A leaked descriptor would keep the lock alive in the child.
  EXPECT_FALSE(named_lock_held("Kestrom-instancia", dir.path()));
  ::kill(*child, SIGTERM);
}

TEST(NamedLock, SomethingInTheWayFailsRatherThanHolds) {
  TempDir dir;
  // A folder at the lock path cannot be opened as a file, so the attempt reports failed rather
  // than held.
  fs::create_directories(dir / "Kestrom-vigia.lock");
  EXPECT_EQ(try_named_lock("Kestrom-vigia", dir.path()).outcome, NamedLockAttempt::Outcome::failed);
  // A symlink at the lock path is refused, and the file it points to is never created.
  fs::create_symlink(dir / "elsewhere", dir / "Kestrom-instancia.lock");
  EXPECT_EQ(try_named_lock("Kestrom-instancia", dir.path()).outcome, NamedLockAttempt::Outcome::failed);
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

TEST(NamedLock, FolderIsTheRuntimeFolderElseAPrivateOneUnderTmp) {
  TempDir runtime;
  const auto with_runtime = [&](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "XDG_RUNTIME_DIR") return runtime.path().string();
    return std::nullopt;
  };
  // With XDG_RUNTIME_DIR set, locks go straight into that folder.
  EXPECT_EQ(lock_folder(with_runtime), runtime.path());

  // Without it, the fallback is /tmp/skarvel-<euid>. lstat is used below so that a symlink in that
  // place would not pass as the folder.
  const fs::path expected = fs::path("/tmp") / ("skarvel-" + std::to_string(::geteuid()));
  // The folder is the machine's own: one this test made goes again (only
  // while empty, so a program's locks in it are never lost).
  const bool was_there = fs::exists(expected);
  // Removes the fallback folder at the end only if this test made it. rmdir fails on a non-empty
  // folder, so any locks already placed there survive.
  struct RemoveIfMade {
    fs::path path;
    bool keep;
    ~RemoveIfMade() {
      if (!keep) ::rmdir(path.c_str());
    }
  } remove_if_made{expected, was_there};

  const auto none = [](const char*) -> std::optional<std::string> { return std::nullopt; };
  const auto fallback = lock_folder(none);
  ASSERT_TRUE(fallback);
  EXPECT_EQ(*fallback, expected);
  struct stat st{};
  ASSERT_EQ(::lstat(fallback->c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());
}

TEST(InstanceLock, SecondMarkSeesTheFirstAndReleaseFreesIt) {
  TempDir runtime;
  const auto env = [&](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "XDG_RUNTIME_DIR") return runtime.path().string();
    return std::nullopt;
  };
  // The first mark finds no other instance and takes the lock. The second mark then reports that
  // an instance is already there.
  EXPECT_FALSE(mark_instance(env));
  EXPECT_TRUE(named_lock_held(instance_lock_name, runtime.path()));
  EXPECT_TRUE(mark_instance(env));
  release_instance_lock();
  EXPECT_FALSE(named_lock_held(instance_lock_name, runtime.path()));
}

TEST(InstanceLock, TakenOnlyWhenFreeAndThenKept) {
  TempDir runtime;
  const auto env = [&](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "XDG_RUNTIME_DIR") return runtime.path().string();
    return std::nullopt;
  };
  auto other = try_named_lock(instance_lock_name, runtime.path());
  ASSERT_EQ(other.outcome, NamedLockAttempt::Outcome::acquired);
  // While another holder has the lock, taking it fails, and the process is not recorded as the
  // holder.
  EXPECT_FALSE(take_instance_lock(env));  // another instance holds it
  EXPECT_FALSE(holds_instance_lock());
  other.lock.reset();  // ...and lets go
  EXPECT_TRUE(take_instance_lock(env));
  EXPECT_TRUE(holds_instance_lock());
  // Taking again while the lock is already held still returns true.
  EXPECT_TRUE(take_instance_lock(env));  // already ours
  EXPECT_TRUE(named_lock_held(instance_lock_name, runtime.path()));
  release_instance_lock();
  EXPECT_FALSE(named_lock_held(instance_lock_name, runtime.path()));
}

// After a failed hand-over the program takes the instance back; a start
// that held it for a moment lets go, and the instance is had then.
TEST(InstanceLock, TakenBackWhenFreeNowOrOnceTheHolderLetsGo) {
  TempDir runtime;
  const auto env = [&](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "XDG_RUNTIME_DIR") return runtime.path().string();
    return std::nullopt;
  };
  // The promise is held by shared_ptr so that the callback's copy stays valid however late the
  // callback runs.
  auto now = std::make_shared<std::promise<void>>();
  // When the lock is free, the callback runs before the call returns, so the future is ready
  // without waiting.
  EXPECT_TRUE(take_instance_lock_when_free([now] { now->set_value(); }, std::chrono::milliseconds(10), env));
  EXPECT_EQ(now->get_future().wait_for(std::chrono::seconds(0)), std::future_status::ready);
  release_instance_lock();

  auto other = try_named_lock(instance_lock_name, runtime.path());
  ASSERT_EQ(other.outcome, NamedLockAttempt::Outcome::acquired);
  auto later = std::make_shared<std::promise<void>>();
  auto taken = later->get_future();
  // While another holder has the lock, the call returns false but keeps trying afterwards, and the
  // callback runs once the holder lets go.
  EXPECT_FALSE(take_instance_lock_when_free([later] { later->set_value(); }, std::chrono::milliseconds(10), env));
  EXPECT_FALSE(holds_instance_lock());
  other.lock.reset();
  // Allows up to 30 seconds for the retry to notice the release and take the lock.
  ASSERT_EQ(taken.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(holds_instance_lock());
  release_instance_lock();
  EXPECT_FALSE(named_lock_held(instance_lock_name, runtime.path()));
}
