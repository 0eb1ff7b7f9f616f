/*
 * Checks migrate_data_folder, which moves the older-named data folder under a given parent into
 * the current one and reports the result as a DataFolderMove kind, with a count for a merge.
 * Renames and pauses come through a FolderMoveOps bundle, so tests keep the real renames but
 * either drop the pauses or wrap the rename to simulate a held folder or a race. The outcomes
 * covered are: nothing to do, a whole move, a merge of missing top-level entries, and a refusal
 * when either folder is a link or a file.
 */
#include "app/startup/data_folder.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace {

// The real renames without the pauses between tries.
FolderMoveOps quick_ops() {
  // Copies the real operations and replaces only sleep, so retry loops finish at once while
  // renames still act on disk.
  auto ops = real_folder_move_ops();
  ops.sleep = [](std::chrono::milliseconds) {};
  return ops;
}

using Kind = DataFolderMove::Kind;

}  // namespace

TEST(DataFolderMove, OutcomeText) {
  // The text is the kind's name, with the merge count in parentheses for a merge.
  EXPECT_EQ(move_data_folder_outcome({Kind::Movida}), "Movida");
  EXPECT_EQ(move_data_folder_outcome({Kind::Recusada}), "Recusada");
  EXPECT_EQ(move_data_folder_outcome({Kind::Mesclada, 3}), "Mesclada(3)");
}

TEST(DataFolderMove, NoOlderFolderIsNothing) {
  TempDir roaming;
  EXPECT_EQ(migrate_data_folder(roaming.path(), quick_ops()), DataFolderMove{Kind::Nada});
}

// With no current folder present, the whole older folder, subfolders included, is renamed into
// place, and the older path no longer exists.
TEST(DataFolderMove, OlderFolderAloneBecomesTheNewOneWhole) {
  TempDir roaming;
  spit(roaming / "Kestrom" / "settings.json", "{\"autoGame\":true}");
  spit(roaming / "Kestrom" / "diag" / "id", "x");
  EXPECT_EQ(migrate_data_folder(roaming.path(), quick_ops()), DataFolderMove{Kind::Movida});
  EXPECT_FALSE(fs::exists(roaming / "Kestrom"));
  EXPECT_EQ(slurp(roaming / "Skarvel" / "settings.json"), "{\"autoGame\":true}");
  EXPECT_EQ(slurp(roaming / "Skarvel" / "diag" / "id"), "x");
}

// Only giro.json and temas are missing from the current folder, so only they move and the count is
// 2. settings.json and diag exist in both and stay where they are, and the link is not moved, so
// the older folder remains.
TEST(DataFolderMove, ExistingFolderGetsOnlyWhatItLacksAndKeepsClashesApart) {
  TempDir roaming;
  spit(roaming / "Kestrom" / "settings.json", "old");
  spit(roaming / "Kestrom" / "giro.json", "old giro");
  spit(roaming / "Kestrom" / "diag" / "fila.jsonl", "old queue");
  spit(roaming / "Kestrom" / "temas" / "a", "a");
  spit(roaming / "Skarvel" / "settings.json", "new");
  spit(roaming / "Skarvel" / "diag" / "id", "new id");
  // The link points outside the temporary folder, and it must stay behind in the older folder.
  fs::create_symlink("/etc/passwd", roaming / "Kestrom" / "link");

  EXPECT_EQ(migrate_data_folder(roaming.path(), quick_ops()), (DataFolderMove{Kind::Mesclada, 2}));
  EXPECT_EQ(slurp(roaming / "Skarvel" / "settings.json"), "new");
  EXPECT_EQ(slurp(roaming / "Skarvel" / "giro.json"), "old giro");
  EXPECT_EQ(slurp(roaming / "Skarvel" / "temas" / "a"), "a");
  // Folders present in both are not descended into; links stay behind.
  EXPECT_FALSE(fs::exists(roaming / "Skarvel" / "diag" / "fila.jsonl"));
  // symlink_status looks at the link itself, so a moved link would be found even if its target
  // were unreachable.
  EXPECT_FALSE(fs::exists(fs::symlink_status(roaming / "Skarvel" / "link")));
  EXPECT_EQ(slurp(roaming / "Kestrom" / "settings.json"), "old");
  EXPECT_TRUE(fs::is_directory(roaming / "Kestrom"));
}

// The single entry moves into the empty current folder, giving a merge of 1. The older folder, now
// empty, is removed.
TEST(DataFolderMove, EmptiedOlderFolderIsRemoved) {
  TempDir roaming;
  spit(roaming / "Kestrom" / "a", "a");
  fs::create_directories(roaming / "Skarvel");
  EXPECT_EQ(migrate_data_folder(roaming.path(), quick_ops()), (DataFolderMove{Kind::Mesclada, 1}));
  EXPECT_FALSE(fs::exists(roaming / "Kestrom"));
}

// Each case builds a fresh parent folder. The expected result is a refusal that leaves the older
// path in place, checked with symlink_status because it may be a link, and that moves nothing
// through a linked current folder into its target.
TEST(DataFolderMove, LinksAndFilesAreRefusedAndNothingMoves) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"older folder is a link",
       [](const fs::path& r) {
         spit(r / "real" / "a", "a");
         fs::create_directory_symlink(r / "real", r / "Kestrom");
       }},
      {"older folder is a dangling link", [](const fs::path& r) { fs::create_symlink(r / "gone", r / "Kestrom"); }},
      {"older folder is a file", [](const fs::path& r) { spit(r / "Kestrom", "x"); }},
      {"new folder is a link",
       [](const fs::path& r) {
         spit(r / "Kestrom" / "a", "a");
         fs::create_directories(r / "elsewhere");
         fs::create_directory_symlink(r / "elsewhere", r / "Skarvel");
       }},
      {"new folder is a file",
       [](const fs::path& r) {
         spit(r / "Kestrom" / "a", "a");
         spit(r / "Skarvel", "x");
       }},
  };
  for (const auto& c : cases) {
    TempDir roaming;
    c.make(roaming.path());
    EXPECT_EQ(migrate_data_folder(roaming.path(), quick_ops()), DataFolderMove{Kind::Recusada}) << c.name;
    EXPECT_TRUE(fs::exists(fs::symlink_status(roaming / "Kestrom"))) << c.name;
    EXPECT_FALSE(fs::exists(roaming / "elsewhere" / "a")) << c.name;
  }
}

// Renaming the whole folder always fails here, while single entries go through the real rename.
// The test expects 20 tries and 20 pauses of 150 ms. After that, a fresh current folder is
// created, both entries are merged into it, and the emptied older folder is removed.
TEST(DataFolderMove, HeldFolderIsRetriedThenMergedIntoAFreshFolder) {
  TempDir roaming;
  spit(roaming / "Kestrom" / "a", "a");
  spit(roaming / "Kestrom" / "b", "b");
  auto ops = quick_ops();
  int folder_tries = 0;
  int pauses = 0;
  const auto real = ops.rename_no_replace;
  ops.rename_no_replace = [&](const fs::path& from, const fs::path& to) {
    if (from == roaming / "Kestrom") {  // the whole folder is held open
      ++folder_tries;
      return false;
    }
    return real(from, to);
  };
  ops.sleep = [&](std::chrono::milliseconds ms) {
    EXPECT_EQ(ms.count(), 150);
    ++pauses;
  };
  EXPECT_EQ(migrate_data_folder(roaming.path(), ops), (DataFolderMove{Kind::Mesclada, 2}));
  EXPECT_EQ(folder_tries, 20);
  EXPECT_EQ(pauses, 20);
  EXPECT_EQ(slurp(roaming / "Skarvel" / "b"), "b");
  EXPECT_FALSE(fs::exists(roaming / "Kestrom"));
}

// The wrapper creates an empty current folder during the first rename, then hands over to the real
// no-replace rename, which keeps failing. After 20 tries the result is a refusal: the new folder
// stays empty and the older file is untouched, so no merge goes into a folder that appeared
// partway through.
TEST(DataFolderMove, FolderThatAppearsWhileRetryingIsNeitherReplacedNorMerged) {
  TempDir roaming;
  spit(roaming / "Kestrom" / "a", "old");
  auto ops = quick_ops();
  const auto real = ops.rename_no_replace;
  int tries = 0;
  ops.rename_no_replace = [&](const fs::path& from, const fs::path& to) {
    // Another program creates the new folder, empty, after the first look;
    // a plain rename would silently put the old folder in its place.
    if (++tries == 1) fs::create_directories(roaming / "Skarvel");
    return real(from, to);
  };
  EXPECT_EQ(migrate_data_folder(roaming.path(), ops), DataFolderMove{Kind::Recusada});
  EXPECT_EQ(tries, 20);
  EXPECT_TRUE(fs::is_empty(roaming / "Skarvel"));
  EXPECT_EQ(slurp(roaming / "Kestrom" / "a"), "old");
}
