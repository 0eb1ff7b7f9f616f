// Seeing an update's hand-over of this installation under way, from what
// the old program leaves in its staging folders: only a folder whose owner
// still holds its lock counts, and only one of this installation.

#include "app/startup/handover_in_progress.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "gate/update/handover_record.hpp"
#include "platform/instance_lock.hpp"
#include "support/temp_dir.hpp"

namespace {

class HandoverInProgress : public ::testing::Test {
 protected:
  void SetUp() override {
    install_ = dir_ / "prefix" / "lib" / "skarvel";
    fs::create_directories(install_);
    data_ = dir_ / "data" / "atualizacao";
    fs::create_directories(data_);
    scope_ = {install_, {data_, install_.parent_path()}, std::nullopt};
  }

  // A staging folder as the old program makes it: its owner lock, then its
  // record naming `installation` (none: not written yet).
  fs::path staging(const fs::path& parent, const std::string& name, std::optional<fs::path> installation) {
    const fs::path folder = parent / (std::string(staging_prefix) + name);
    fs::create_directories(folder / staging_swap_slot);
    auto owner = try_named_lock(staging_owner_lock, folder);
    EXPECT_EQ(owner.outcome, NamedLockAttempt::Outcome::acquired);
    owners_.push_back(std::move(*owner.lock));
    if (installation) spit(folder / staging_record, handover_record_text({*installation, 1, 2, 4242, 77}));
    return folder;
  }
  bool in_progress() const { return handover_in_progress(scan_staging_folders(scope_), install_); }

  TempDir dir_;
  fs::path install_, data_;
  HandoverScope scope_;
  std::vector<NamedLock> owners_;
};

}  // namespace

TEST_F(HandoverInProgress, OnlyAHeldFolderOfThisInstallationCounts) {
  EXPECT_FALSE(in_progress());  // nothing staged

  // Another installation's hand-over, and one still unpacking (the old
  // program holds the instance until its record is written).
  staging(data_, "other", dir_ / "elsewhere" / "skarvel");
  staging(install_.parent_path(), "unpacking", std::nullopt);
  EXPECT_FALSE(in_progress());

  // This installation's, in either parent; its end lets go of the owner lock.
  for (const fs::path& parent : {data_, install_.parent_path()}) {
    owners_.clear();
    const fs::path folder = staging(parent, "ours-" + parent.filename().string(), install_);
    EXPECT_TRUE(in_progress()) << parent;
    owners_.clear();
    EXPECT_FALSE(in_progress()) << parent;  // settled, folder not yet removed
    fs::remove_all(folder);
  }

  // The new version the hand-over started does not wait for its own.
  const fs::path own = staging(data_, "own", install_);
  scope_.own = own;
  EXPECT_FALSE(in_progress());
  scope_.own.reset();
  EXPECT_TRUE(in_progress());
}

TEST_F(HandoverInProgress, AProgramRunningFromTheSwappedOutTreeSeesItsHandOver) {
  // Started from the installation just before the swap, a program finds
  // itself inside the staging folder: the record names the installation
  // it was started from, not the one it reads as its own.
  const fs::path folder = staging(data_, "swapped", install_);
  const fs::path moved = folder / staging_swap_slot;
  EXPECT_TRUE(handover_in_progress(scan_staging_folders({moved, {data_}, std::nullopt}), moved));
  owners_.clear();
  EXPECT_FALSE(handover_in_progress(scan_staging_folders({moved, {data_}, std::nullopt}), moved));
}
