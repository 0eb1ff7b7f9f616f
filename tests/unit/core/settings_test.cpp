#include "core/settings.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

TEST(SettingsLoad, UnusableFilesGiveTheDefaults) {
  const char* cases[] = {"",     "[1, 2]", "\"texto\"", "7",  "{\"autoGame\": tru",
                         "\xEF\xBB\xBF{\"autoGame\": true}", "{\"lang\": \"\xFF\"}"};
  for (const char* text : cases) {
    EXPECT_EQ(settings_from_file_text(text), default_settings()) << text;
  }
}

TEST(SettingsLoad, MembersReplaceDefaultsWholeNullsAreSkippedUnknownsKept) {
  const Json loaded = settings_from_file_text(
      R"({"autoGame": true, "lang": null, "extra": {"a": 1}, "displays": {"minimap": false}})");
  EXPECT_EQ(loaded["autoGame"], true);
  EXPECT_TRUE(loaded["lang"].is_null());
  EXPECT_EQ(loaded["extra"], (Json{{"a", 1}}));
  EXPECT_EQ(loaded["displays"], (Json{{"minimap", false}}));  // no deep merge
  EXPECT_EQ(loaded["mode"], "server");
}

TEST(SettingsLoad, MissingFileHoldsExactlyTheDefaultsAndWritesNothing) {
  TempDir dir;
  auto store = settings_load(dir / "Skarvel");
  EXPECT_EQ(settings_snapshot(*store), default_settings());
  EXPECT_TRUE(fs::is_directory(dir / "Skarvel"));
  EXPECT_FALSE(fs::exists(dir / "Skarvel" / "settings.json"));
}

TEST(SettingsAccess, GetPathGivesNullThroughMissingOrNonObjectSteps) {
  SettingsStore store("/nonexistent/settings.json", default_settings());
  EXPECT_EQ(settings_get_path(store, {"displays", "minimap"}), true);
  EXPECT_EQ(settings_get_path(store, {"mode"}), "server");
  EXPECT_TRUE(settings_get_path(store, {"nothing"}).is_null());
  EXPECT_TRUE(settings_get_path(store, {"mode", "x"}).is_null());
  EXPECT_TRUE(settings_get_path(store, {"favorites", "0"}).is_null());
}

TEST(SettingsAccess, EntryTurnsANonObjectOuterMemberIntoAnObject) {
  TempDir dir;
  SettingsStore store(dir / "settings.json", Json{{"displays", true}});
  set_settings_entry(store, "displays", "stats", false);
  EXPECT_EQ(settings_get_path(store, {"displays"}), (Json{{"stats", false}}));
  set_settings_entry(store, "novo", "a", 1);
  EXPECT_EQ(settings_get_path(store, {"novo", "a"}), 1);
}

TEST(SettingsSave, FileHasTheExactPrettyFormAndRoundTrips) {
  TempDir dir;
  auto store = settings_load(dir.path());
  settings_set_key(*store, "lang", "pt-BR");
  const std::string text = slurp(dir / "settings.json");
  EXPECT_TRUE(text.starts_with("{\n  \"activeServer\": null,\n  \"autoGame\": false,\n  \"autoShow\": true,\n"));
  EXPECT_NE(text.find("  \"displayOpacity\": {\n    \"coords\": 1.0,\n"), std::string::npos);
  EXPECT_NE(text.find("\"favorites\": [],"), std::string::npos);
  EXPECT_NE(text.find("\"layout\": {},"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\"turbo\": false,\n  \"welcomeSeen\": false\n}"));
  EXPECT_FALSE(fs::exists(dir / "settings.json.tmp"));

  auto again = settings_load(dir.path());
  EXPECT_EQ(settings_snapshot(*again), settings_snapshot(*store));
}

TEST(SettingsSave, UnknownMembersAreWrittenBack) {
  TempDir dir;
  spit(dir / "settings.json", R"({"extra": [1, "dois"], "autoGame": true})");
  auto store = settings_load(dir.path());
  settings_set_key(*store, "welcomeSeen", true);
  const Json written = *json_parse(slurp(dir / "settings.json"));
  EXPECT_EQ(written["extra"], (Json{1, "dois"}));
  EXPECT_EQ(written["autoGame"], true);
}

TEST(SettingsSave, TempFileThatCannotBeCreatedFallsBackToADirectWrite) {
  TempDir dir;
  fs::create_directory(dir / "settings.json.tmp");  // in the way of the temporary file
  auto store = settings_load(dir.path());
  settings_set_key(*store, "autoGame", true);
  EXPECT_EQ((*json_parse(slurp(dir / "settings.json")))["autoGame"], true);
}

TEST(SettingsSave, FailedMoveWritesDirectlyAndLeavesTheTempFile) {
  TempDir dir;
  auto store = settings_load(dir.path());
  settings_set_key(*store, "autoGame", true);
  // A non-empty folder named like the target makes the rename fail; the
  // direct write fails too, and the complete text stays in the temp file.
  fs::remove(dir / "settings.json");
  fs::create_directories(dir / "settings.json" / "x");
  settings_set_key(*store, "autoGame", false);
  EXPECT_EQ((*json_parse(slurp(dir / "settings.json.tmp")))["autoGame"], false);
}

TEST(SettingsSave, ConcurrentWritersLeaveAWholeFileWithTheLastState) {
  TempDir dir;
  auto store = settings_load(dir.path());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&store, t] {
      for (int i = 0; i < 25; ++i) set_settings_entry(*store, "layout", "t" + std::to_string(t), Json{{"x", i}});
    });
  }
  for (auto& thread : threads) thread.join();
  const auto written = json_parse(slurp(dir / "settings.json"));
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(*written, settings_snapshot(*store));
  EXPECT_EQ((*written)["layout"]["t3"]["x"], 24);
}

TEST(SettingsReset, DefaultsInMemoryAndTheFilesGone) {
  TempDir dir;
  auto store = settings_load(dir.path());
  settings_set_key(*store, "autoGame", true);
  spit(dir / "settings.json.tmp", "{");
  settings_reset(*store);
  EXPECT_EQ(settings_snapshot(*store), default_settings());
  EXPECT_FALSE(fs::exists(dir / "settings.json"));
  EXPECT_FALSE(fs::exists(dir / "settings.json.tmp"));
}
