// A hand-over to a new version that its old program left unfinished (quit
// or killed while it waited, or killed while it cleaned up), finished by a
// later start: the old installation back unless the new one confirmed or
// there is none to put back, nothing left behind, and nothing acted on that
// is not this installation's own staging folder.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "gate/update/handover_record.hpp"
#include "gate/update/staging_folder.hpp"
#include "gate/update/unfinished_handover.hpp"
#include "platform/instance_lock.hpp"
#include "platform/process.hpp"
#include "staging_watch.hpp"
#include "support/temp_dir.hpp"

using namespace std::chrono_literals;

namespace {

// A program still running in a session of its own, as the old program
// starts the new one, with a child of its own.
struct RunningProgram {
  explicit RunningProgram(const fs::path& dir) {
    auto started = start_watched({"/bin/sh", "-c", "sleep 600 & echo $! > child; wait"}, dir);
    if (!started) throw std::runtime_error("start");
    program.emplace(std::move(*started));
    for (int i = 0; i < 500 && slurp(dir / "child").empty(); ++i) std::this_thread::sleep_for(10ms);
    child = std::stoi(slurp(dir / "child"));
    fs::remove(dir / "child");
  }
  ~RunningProgram() {
    if (program) program->end_with_group();
  }
  bool running() { return !program->wait_end(0ms); }
  std::int32_t pid() const { return program->pid(); }

  std::optional<WatchedProgram> program;
  int child = 0;
};

class UnfinishedHandover : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(dir_.path() / "prefix");
    fs::remove_all(dir_.path() / "data");
    install_ = dir_ / "prefix/lib/skarvel";
    parent_ = dir_ / "data/atualizacao";
    staging_ = parent_ / (std::string(staging_prefix) + "abc123");
    fs::create_directories(install_);
    fs::create_directories(staging_ / staging_swap_slot);
    spit(install_ / "skarvel", "program 2.7.1");
    spit(staging_ / staging_swap_slot / "skarvel", "program 2.7.0");
    fs::permissions(staging_ / staging_swap_slot / "skarvel", fs::perms::owner_all);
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
  HandoverRecord record_of(RunningProgram& program) const {
    auto record = swapped_record();
    record.pid = program.pid();
    record.start_ticks = process_start_ticks(program.pid());
    return record;
  }
  void write_record(const HandoverRecord& record) const { spit(staging_ / staging_record, handover_record_text(record)); }

  TempDir dir_;
  fs::path install_, parent_, staging_;
  SettleScope scope_;
};

}  // namespace

TEST_F(UnfinishedHandover, TheOldInstallationComesBackUnlessTheNewOneConfirmedOrThereIsNoneToPutBack) {
  enum class Slot { Program, LinkOut, Empty, File };
  const struct {
    const char* what;
    bool record;
    bool swapped;
    bool confirmed;
    Slot slot;
    const char* installed_after;
    bool put_back;
  } cases[] = {
      {"swapped, never confirmed", true, true, false, Slot::Program, "program 2.7.0", true},
      {"swapped and confirmed", true, true, true, Slot::Program, "program 2.7.1", false},
      {"killed before the swap", true, false, false, Slot::Program, "program 2.7.1", false},
      {"killed while unpacking", false, false, false, Slot::Program, "program 2.7.1", false},
      // Whatever else lies in the slot never becomes the installation.
      {"slot a link to a folder outside", true, true, false, Slot::LinkOut, "program 2.7.1", false},
      {"slot an empty folder", true, true, false, Slot::Empty, "program 2.7.1", false},
      {"slot a regular file", true, true, false, Slot::File, "program 2.7.1", false},
  };
  for (const auto& c : cases) {
    SetUp();
    const fs::path slot = staging_ / staging_swap_slot;
    const fs::path outside = dir_ / "outside";
    fs::remove_all(outside);
    if (c.slot != Slot::Program) fs::remove_all(slot);
    if (c.slot == Slot::LinkOut) {
      fs::create_directories(outside);
      spit(outside / "skarvel", "not ours");
      fs::permissions(outside / "skarvel", fs::perms::owner_all);
      fs::create_directory_symlink(outside, slot);
    }
    if (c.slot == Slot::Empty) fs::create_directory(slot);
    if (c.slot == Slot::File) spit(slot, "program 2.7.0");
    if (c.record) {
      auto record = swapped_record();
      if (!c.swapped) {
        const auto id = folder_identity(slot);
        record.new_device = id->first;
        record.new_inode = id->second;
      }
      write_record(record);
    }
    if (c.confirmed) spit(staging_ / staging_confirmed, "");
    const auto outcome = settle_unfinished_handovers(scope_);
    EXPECT_EQ(fs::symlink_status(install_).type(), fs::file_type::directory) << c.what;
    EXPECT_EQ(slurp(install_ / "skarvel"), c.installed_after) << c.what;
    EXPECT_EQ(outcome.put_back, c.put_back) << c.what;
    EXPECT_TRUE(fs::is_empty(parent_)) << c.what << ": leftovers stay";
    ASSERT_EQ(outcome.notes.size(), 1u) << c.what;
    if (c.slot != Slot::Program) {
      EXPECT_NE(outcome.notes[0].find("a instalacao ficou como estava"), std::string::npos) << outcome.notes[0];
    }
    if (c.slot == Slot::LinkOut) {
      EXPECT_EQ(slurp(outside / "skarvel"), "not ours") << "only the staging folder's own contents go";
    }
  }
}

// Only the folder's own record and marks count: a link named like them is
// never read through.
TEST_F(UnfinishedHandover, ARecordOrMarkThatIsALinkCountsAsMissing) {
  RunningProgram program(dir_.path());
  // A record elsewhere, naming the running program, reached through a link.
  spit(dir_ / "elsewhere.json", handover_record_text(record_of(program)));
  fs::create_symlink(dir_ / "elsewhere.json", staging_ / staging_record);
  auto outcome = settle_unfinished_handovers(scope_);
  EXPECT_TRUE(program.running()) << "acted on a record read through a link";
  EXPECT_FALSE(outcome.put_back);
  EXPECT_EQ(slurp(install_ / "skarvel"), "program 2.7.1");
  EXPECT_TRUE(fs::exists(dir_ / "elsewhere.json"));

  // A confirmation that is a link confirms nothing: the unconfirmed version goes.
  SetUp();
  write_record(swapped_record());
  spit(dir_ / "mark", "");
  fs::create_symlink(dir_ / "mark", staging_ / staging_confirmed);
  outcome = settle_unfinished_handovers(scope_);
  EXPECT_TRUE(outcome.put_back);
  EXPECT_EQ(slurp(install_ / "skarvel"), "program 2.7.0");
}

TEST_F(UnfinishedHandover, AFolderSomeoneStillActsOnOrOfAnotherInstallationIsLeftAlone) {
  RunningProgram program(dir_.path());
  write_record(record_of(program));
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
  // Another installation's hand-over is its own start's to settle: its
  // unconfirmed program runs on, and its folders stay as they are.
  SettleScope other = scope_;
  other.installation = dir_ / "elsewhere/skarvel";
  EXPECT_TRUE(settle_unfinished_handovers(other).notes.empty());
  EXPECT_TRUE(program.running()) << "another installation's new program was ended";
  EXPECT_EQ(slurp(install_ / "skarvel"), "program 2.7.1");
  EXPECT_TRUE(fs::exists(staging_ / staging_record));
}

// Only the very process the record names goes: a recorded id whose start
// time differs is another process now, and runs on.
TEST_F(UnfinishedHandover, ANewProgramStillHangingIsEndedWithWhatItStartedFirst) {
  for (const bool same_process : {true, false}) {
    SetUp();
    RunningProgram program(dir_.path());
    auto record = record_of(program);
    if (!same_process) *record.start_ticks += 1;
    write_record(record);

    const auto outcome = settle_unfinished_handovers(scope_);
    EXPECT_TRUE(outcome.put_back);
    EXPECT_EQ(slurp(install_ / "skarvel"), "program 2.7.0");
    if (same_process) {
      EXPECT_EQ(program.program->wait_end(5000ms), 128 + SIGKILL);
      EXPECT_TRUE(wait_for_process_exit(program.child, 5000ms));
    } else {
      EXPECT_TRUE(program.running()) << "a process the record does not name was ended";
    }
  }
}

// Once decided, a hand-over's folder leaves its staging name (or loses its
// record) before anything in it goes, so a clean-up cut short never reads
// as "recorded, never confirmed"; what such a clean-up left is removed by a
// later start without acting on it.
TEST_F(UnfinishedHandover, ACleanUpCutShortNeverRevivesTheHandOver) {
  write_record(swapped_record());
  spit(staging_ / staging_confirmed, "");
  StagingRemovalWatch watch(staging_);
  auto outcome = settle_unfinished_handovers(scope_);
  EXPECT_EQ(outcome.notes, std::vector<std::string>{"atualizacao concluida: restos da versao anterior removidos"});
  EXPECT_EQ(watch.removed_while_undecided(), std::vector<std::string>{});

  // A clean-up killed halfway: the confirmation and part of the old tree
  // gone, the record still there, the new program running.
  SetUp();
  RunningProgram program(dir_.path());
  write_record(record_of(program));
  fs::remove(staging_ / staging_swap_slot / "skarvel");
  const fs::path left = parent_ / (std::string(discard_prefix) + "abc123");
  fs::rename(staging_, left);
  outcome = settle_unfinished_handovers(scope_);
  EXPECT_TRUE(program.running()) << "the confirmed program was ended";
  EXPECT_FALSE(outcome.put_back);
  EXPECT_EQ(slurp(install_ / "skarvel"), "program 2.7.1");
  EXPECT_FALSE(fs::exists(left));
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
