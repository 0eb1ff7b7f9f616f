// A hand-over to a new version that its old program left unfinished (quit
// or killed while it waited), finished by a later start: the old
// installation back unless the new one confirmed, and nothing left behind.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "gate/update/handover_record.hpp"
#include "gate/update/handover_site.hpp"
#include "platform/instance_lock.hpp"
#include "platform/process.hpp"
#include "platform/report_channel.hpp"
#include "support/temp_dir.hpp"

using namespace std::chrono_literals;

namespace {

class UnfinishedHandover : public ::testing::Test {
 protected:
  void SetUp() override {
    install_ = dir_ / "prefix/lib/skarvel";
    parent_ = dir_ / "data/atualizacao";
    staging_ = parent_ / (std::string(staging_prefix) + "abc123");
    fs::create_directories(install_);
    fs::create_directories(staging_ / staging_tree);
    spit(install_ / "skarvel", "program 2.7.1");
    spit(staging_ / staging_tree / "skarvel", "program 2.7.0");
    spit(staging_ / "dono.lock", "");
    scope_.installation = install_;
    scope_.parents = {parent_, install_.parent_path()};
  }
  // The record as the old program writes it once the swap is done: the
  // installation holds the new version's folder.
  HandoverRecord swapped_record() const {
    const auto id = folder_identity(install_);
    return {install_, id->first, id->second, std::nullopt, std::nullopt};
  }
  void write_record(const HandoverRecord& record) const { spit(staging_ / staging_record, handover_record_text(record)); }

  TempDir dir_;
  fs::path install_, parent_, staging_;
  SettleScope scope_;
};

}  // namespace

TEST_F(UnfinishedHandover, TheOldInstallationComesBackUnlessTheNewOneConfirmed) {
  const struct {
    const char* what;
    bool record;
    bool swapped;
    bool confirmed;
    const char* installed_after;
    bool put_back;
  } cases[] = {
      {"swapped, never confirmed", true, true, false, "program 2.7.0", true},
      {"swapped and confirmed", true, true, true, "program 2.7.1", false},
      {"killed before the swap", true, false, false, "program 2.7.1", false},
      {"killed while unpacking", false, false, false, "program 2.7.1", false},
  };
  for (const auto& c : cases) {
    SetUp();
    if (c.record) {
      auto record = swapped_record();
      if (!c.swapped) {
        const auto id = folder_identity(staging_ / staging_tree);
        record.new_device = id->first;
        record.new_inode = id->second;
      }
      write_record(record);
    }
    if (c.confirmed) spit(staging_ / staging_confirmed, "");
    const auto outcome = settle_unfinished_handovers(scope_);
    EXPECT_EQ(slurp(install_ / "skarvel"), c.installed_after) << c.what;
    EXPECT_EQ(outcome.put_back, c.put_back) << c.what;
    EXPECT_FALSE(fs::exists(staging_)) << c.what << ": leftovers stay";
    EXPECT_EQ(outcome.notes.size(), 1u) << c.what;
    fs::remove_all(dir_.path() / "prefix");
    fs::remove_all(dir_.path() / "data");
  }
}

TEST_F(UnfinishedHandover, AFolderSomeoneStillActsOnOrOfAnotherInstallationIsLeftAlone) {
  write_record(swapped_record());
  {
    // Its old program still waits: it holds the folder's lock.
    auto owner = try_named_lock(staging_owner_lock, staging_);
    ASSERT_EQ(owner.outcome, NamedLockAttempt::Outcome::acquired);
    EXPECT_FALSE(settle_unfinished_handovers(scope_).put_back);
    EXPECT_TRUE(fs::exists(staging_ / staging_record));
  }
  // The new program settles nothing of its own hand-over.
  scope_.skip = staging_;
  EXPECT_FALSE(settle_unfinished_handovers(scope_).put_back);
  scope_.skip.clear();
  // Another installation's hand-over is its own start's to settle.
  SettleScope other = scope_;
  other.installation = dir_ / "elsewhere/skarvel";
  EXPECT_TRUE(settle_unfinished_handovers(other).notes.empty());
  EXPECT_EQ(slurp(install_ / "skarvel"), "program 2.7.1");
  EXPECT_TRUE(fs::exists(staging_ / staging_record));
}

TEST_F(UnfinishedHandover, ANewProgramStillHangingIsEndedWithWhatItStartedFirst) {
  // Started in a session of its own, as the old program starts it, with a child.
  auto hanging = start_watched({"/bin/sh", "-c", "sleep 600 & echo $! > child; wait"}, dir_.path());
  ASSERT_TRUE(hanging);
  for (int i = 0; i < 500 && slurp(dir_ / "child").empty(); ++i) std::this_thread::sleep_for(10ms);
  const int child = std::stoi(slurp(dir_ / "child"));
  auto record = swapped_record();
  record.pid = hanging->pid();
  record.start_ticks = process_start_ticks(hanging->pid());
  write_record(record);

  const auto outcome = settle_unfinished_handovers(scope_);
  EXPECT_TRUE(outcome.put_back);
  EXPECT_EQ(hanging->wait_end(5000ms), 128 + SIGKILL);
  EXPECT_TRUE(wait_for_process_exit(child, 5000ms));
  EXPECT_EQ(slurp(install_ / "skarvel"), "program 2.7.0");
}

TEST(HandoverRecord, ReadsBackWhatItWroteAndNothingElse) {
  const HandoverRecord record{"/opt/skarvel", 7, 99, 4242, 123456};
  const auto back = parse_handover_record(handover_record_text(record));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->installation, record.installation);
  EXPECT_EQ(back->new_inode, 99u);
  EXPECT_EQ(back->pid, 4242);
  EXPECT_EQ(back->start_ticks, 123456u);
  for (const char* bad : {"", "{}", "[1]", R"({"instalacao":"rel/ativo","nova_dispositivo":1,"nova_inode":2})",
                          R"({"instalacao":"/x","nova_dispositivo":-1,"nova_inode":2})"}) {
    EXPECT_FALSE(parse_handover_record(bad)) << bad;
  }
  // A process id that would name a group or every process is dropped.
  const auto no_pid = parse_handover_record(R"({"instalacao":"/x","nova_dispositivo":1,"nova_inode":2,"pid":1,"inicio":5})");
  ASSERT_TRUE(no_pid);
  EXPECT_FALSE(no_pid->pid);
}

namespace {

// The new program's start: it goes on only once the old program said it has
// recorded it; an old program gone (or silent) before that means the
// hand-over was given up, and the new program must end at once.
TEST(InheritedHandover, GoesOnOnlyOnceTheOldProgramHasRecordedIt) {
  enum class Old { GoAhead, Gone, Silent };
  const struct {
    Old old;
    bool goes_on;
  } cases[] = {{Old::GoAhead, true}, {Old::Gone, false}, {Old::Silent, false}};
  for (const auto& c : cases) {
    auto channel = make_report_channel();
    ASSERT_TRUE(channel);
    const int given = ::fcntl(channel->give, F_DUPFD, 3);
    ::close(channel->give);
    if (c.old == Old::GoAhead) {
      ASSERT_TRUE(send_go_ahead(channel->keep));
    }
    if (c.old == Old::Gone) ::close(channel->keep);
    const std::string fd_text = std::to_string(given);
    const EnvLookup env = [&](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == handover_fd_variable) return fd_text;
      if (std::string_view(name) == handover_folder_variable) return std::string("/staging");
      return std::nullopt;
    };
    EXPECT_EQ(take_inherited_handover(env, 50ms), c.goes_on) << static_cast<int>(c.old);
    EXPECT_EQ(inherited_handover_folder(), c.goes_on ? std::optional<fs::path>("/staging") : std::nullopt);
    report_set_up_reached(false);  // lets go of it again
    if (c.old != Old::Gone) ::close(channel->keep);
  }
  // An ordinary start has nothing to wait for.
  EXPECT_TRUE(take_inherited_handover([](const char*) { return std::optional<std::string>(); }, 50ms));
  EXPECT_FALSE(inherited_handover_folder());
}

}  // namespace
