/*
 * Checks how switching the start-with-game option, and the reconcile at start-up, treat the
 * settings store, the announcement to the page and the autostart entries inside a temporary home.
 * Each test gets a fixture whose scoped variables point the config and data folders into that
 * home, so the store and the autostart folder both live there. The cases cover switching on,
 * switching off, reconciling with the option off and on, and a file blocking the autostart folder.
 */
#include "app/startup/auto_game.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/temp_dir.hpp"

namespace {

// Stands in for the page link. It keeps each event name and payload in order, so tests can count
// announcements and inspect what they carried.
struct RecordingEmitter : Emitter {
  std::vector<std::pair<std::string, Json>> sent;
  bool emit(std::string_view event, const Json& payload) override {
    sent.emplace_back(std::string(event), payload);
    return false;  // a failed emit changes nothing
  }
};

// A user's folders in a temporary home. The test program has no launcher
// beside it, so these cover the launcher-missing paths; the integration
// tests place a launcher beside the real program.
class StartWithGame : public ::testing::Test {
 protected:
  TempDir home;
  // Members initialise in declaration order, so both variables point into home before store is
  // loaded and before any test body runs. They are destroyed in reverse order, so the variables
  // are restored before home is removed.
  ScopedEnv config{"XDG_CONFIG_HOME", (home / "config").string()};
  ScopedEnv data{"XDG_DATA_HOME", (home / "data").string()};
  fs::path autostart = home / "config" / "autostart";
  std::shared_ptr<SettingsStore> store = settings_load(home / "config" / "Skarvel");
};

}  // namespace

// Both entries are written before switching on. The older entry must be gone and the current one
// untouched, while the stored flag, one announcement carrying true and exactly one refresh must
// still happen.
TEST_F(StartWithGame, SwitchingOnSavesFirstAnnouncesAndRefreshesEvenWithoutLauncher) {
  spit(autostart / "Kestrom.desktop", "legacy");
  spit(autostart / "Skarvel.desktop", "kept");
  RecordingEmitter emitter;
  int refreshed = 0;
  set_auto_game(*store, emitter, true, [&] { ++refreshed; });

  // Parses the settings file on disk rather than asking the store, so the value must have been
  // written out.
  EXPECT_EQ(json_parse(slurp(store->path())).value()["autoGame"], true);
  ASSERT_EQ(emitter.sent.size(), 1u);
  EXPECT_EQ(emitter.sent[0].first, "auto-jogo");
  EXPECT_EQ(emitter.sent[0].second, true);
  EXPECT_EQ(refreshed, 1);
  EXPECT_FALSE(fs::exists(autostart / "Kestrom.desktop"));
  EXPECT_EQ(slurp(autostart / "Skarvel.desktop"), "kept");  // no launcher: left as it was
}

TEST_F(StartWithGame, SwitchingOffRemovesBothEntries) {
  spit(autostart / "Kestrom.desktop", "legacy");
  spit(autostart / "Skarvel.desktop", "entry");
  RecordingEmitter emitter;
  // No refresh callback is passed, so set_auto_game must accept an empty one.
  set_auto_game(*store, emitter, false, nullptr);
  EXPECT_FALSE(fs::exists(autostart / "Kestrom.desktop"));
  EXPECT_FALSE(fs::exists(autostart / "Skarvel.desktop"));
  EXPECT_EQ(emitter.sent.at(0).second, false);
}

// The first call runs with no autostart folder at all and must not create one. The second shows
// the older entry is removed even while the option is off.
TEST_F(StartWithGame, StartUpWithTheOptionOffCleansOnlyLeftOvers) {
  reconcile_start_with_game(*store);
  EXPECT_FALSE(fs::exists(autostart));  // nothing to clean: nothing written

  spit(autostart / "Kestrom.desktop", "legacy");
  reconcile_start_with_game(*store);
  EXPECT_FALSE(fs::exists(autostart / "Kestrom.desktop"));
}

TEST_F(StartWithGame, StartUpWithTheOptionOnRemovesLegacyLogs) {
  // Setting the key first makes the reconcile take the option-on branch, where the older debug log
  // in the data folder goes as well as the older entry.
  settings_set_key(*store, "autoGame", true);
  spit(home / "data" / "zor-debug.log", "old");
  spit(autostart / "Kestrom.desktop", "legacy");
  reconcile_start_with_game(*store);
  EXPECT_FALSE(fs::exists(home / "data" / "zor-debug.log"));
  EXPECT_FALSE(fs::exists(autostart / "Kestrom.desktop"));
}

TEST_F(StartWithGame, AutostartFolderInTheWayChangesNothing) {
  // A plain file sits where the autostart folder belongs, so no entry can be written. The option
  // is still saved and announced once.
  spit(home / "config" / "autostart", "a file where the folder belongs");
  RecordingEmitter emitter;
  set_auto_game(*store, emitter, true, nullptr);
  EXPECT_EQ(settings_get_path(*store, {"autoGame"}), true);
  EXPECT_EQ(emitter.sent.size(), 1u);
}
