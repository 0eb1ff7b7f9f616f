/*
 * Tests the settings store. The in-memory object is built from file text over default_settings()
 * and read or changed by path. It is saved to settings.json through a temporary file and a rename,
 * with fallbacks when the rename fails. Saves are checked for exact pretty text and for threads or
 * forked processes writing at once. They are also checked for never following symbolic links, for
 * keeping an unreadable file aside once as settings.json.bad, and for logging a failed save once.
 * settings_load returns a shared store, and settings_set_key and set_settings_entry save as part
 * of the call.
 */
#include "core/settings.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "common/file_io.hpp"
#include "core/log.hpp"
#include "support/temp_dir.hpp"

namespace {

std::string deeply_nested(std::size_t depth) {
  // The object adds one level to the brackets, so deeply_nested(2) is {"lang":"en","deep":[[]]}
  // with a total depth of 3.
  return "{\"lang\":\"en\",\"deep\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

}  // namespace

TEST(SettingsLoad, UnusableFilesGiveTheDefaults) {
  const char* cases[] = {"",     "[1, 2]", "\"texto\"", "7",  "{\"autoGame\": tru",
                         "\xEF\xBB\xBF{\"autoGame\": true}", "{\"lang\": \"\xFF\"}"};
  for (const char* text : cases) {
    // Any text that does not parse to a JSON object gives the defaults, and so does a leading byte
    // order mark or an invalid byte inside a string.
    EXPECT_EQ(settings_from_file_text(text), default_settings()) << text;
  }
}

TEST(SettingsLoad, MembersReplaceDefaultsWholeNullsAreSkippedUnknownsKept) {
  const Json loaded = settings_from_file_text(
      R"({"autoGame": true, "lang": null, "extra": {"a": 1}, "displays": {"minimap": false}})");
  // Members from the file replace whole members of the defaults, and members the file lacks, such
  // as mode, keep their default.
  EXPECT_EQ(loaded["autoGame"], true);
  EXPECT_TRUE(loaded["lang"].is_null());
  // A member the defaults do not know is kept in the loaded object.
  EXPECT_EQ(loaded["extra"], (Json{{"a", 1}}));
  EXPECT_EQ(loaded["displays"], (Json{{"minimap", false}}));  // no deep merge
  EXPECT_EQ(loaded["mode"], "server");
}

TEST(SettingsLoad, MissingFileHoldsExactlyTheDefaultsAndWritesNothing) {
  TempDir dir;
  // Loading from a folder that does not exist creates the folder, but no settings file is made
  // until a value is set.
  auto store = settings_load(dir / "Skarvel");
  EXPECT_EQ(settings_snapshot(*store), default_settings());
  EXPECT_TRUE(fs::is_directory(dir / "Skarvel"));
  EXPECT_FALSE(fs::exists(dir / "Skarvel" / "settings.json"));
}

TEST(SettingsAccess, GetPathGivesNullThroughMissingOrNonObjectSteps) {
  // The store is built straight from the defaults, and the path is never written because this test
  // only reads.
  SettingsStore store("/nonexistent/settings.json", default_settings());
  EXPECT_EQ(settings_get_path(store, {"displays", "minimap"}), true);
  EXPECT_EQ(settings_get_path(store, {"mode"}), "server");
  // A missing member, a step into a string and a step into the favorites array all give null,
  // since arrays are not indexed by text.
  EXPECT_TRUE(settings_get_path(store, {"nothing"}).is_null());
  EXPECT_TRUE(settings_get_path(store, {"mode", "x"}).is_null());
  EXPECT_TRUE(settings_get_path(store, {"favorites", "0"}).is_null());
}

TEST(SettingsAccess, EntryTurnsANonObjectOuterMemberIntoAnObject) {
  TempDir dir;
  SettingsStore store(dir / "settings.json", Json{{"displays", true}});
  // displays holds true, not an object, so setting an entry replaces it with an object holding
  // only that entry.
  set_settings_entry(store, "displays", "stats", false);
  EXPECT_EQ(settings_get_path(store, {"displays"}), (Json{{"stats", false}}));
  // A missing outer member is created as an object.
  set_settings_entry(store, "novo", "a", 1);
  EXPECT_EQ(settings_get_path(store, {"novo", "a"}), 1);
}

TEST(SettingsSave, FileHasTheExactPrettyFormAndRoundTrips) {
  TempDir dir;
  auto store = settings_load(dir.path());
  settings_set_key(*store, "lang", "pt-BR");
  const std::string text = slurp(dir / "settings.json");
  // Members are sorted by key and indented two spaces, whole doubles keep their fraction (1.0),
  // and empty containers are written inline.
  EXPECT_TRUE(text.starts_with("{\n  \"activeServer\": null,\n  \"autoGame\": false,\n  \"autoShow\": true,\n"));
  EXPECT_NE(text.find("  \"displayOpacity\": {\n    \"coords\": 1.0,\n"), std::string::npos);
  EXPECT_NE(text.find("\"favorites\": [],"), std::string::npos);
  EXPECT_NE(text.find("\"layout\": {},"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\"turbo\": false,\n  \"welcomeSeen\": false\n}"));
  // The temporary file is gone after a successful save.
  EXPECT_FALSE(fs::exists(dir / "settings.json.tmp"));

  auto again = settings_load(dir.path());
  // Loading the saved file again gives an equal object.
  EXPECT_EQ(settings_snapshot(*again), settings_snapshot(*store));
}

TEST(SettingsSave, UnknownMembersAreWrittenBack) {
  TempDir dir;
  spit(dir / "settings.json", R"({"extra": [1, "dois"], "autoGame": true})");
  auto store = settings_load(dir.path());
  settings_set_key(*store, "welcomeSeen", true);
  const Json written = *json_parse(slurp(dir / "settings.json"));
  // Members the defaults do not define are saved back unchanged.
  EXPECT_EQ(written["extra"], (Json{1, "dois"}));
  EXPECT_EQ(written["autoGame"], true);
}

TEST(SettingsSave, FolderAtTheOldTemporaryNameDoesNotBlockASave) {
  TempDir dir;
  fs::create_directory(dir / "settings.json.tmp");  // where older builds put their temporary file
  auto store = settings_load(dir.path());
  // The save still goes through with a folder sitting at settings.json.tmp.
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
  // The temporary file holds the full new state, so autoGame reads false there.
  EXPECT_EQ((*json_parse(slurp(dir / "settings.json.tmp")))["autoGame"], false);
}

TEST(SettingsSave, ConcurrentWritersLeaveAWholeFileWithTheLastState) {
  TempDir dir;
  auto store = settings_load(dir.path());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&store, t] {
      // Four threads set 25 entries each under layout, and every set saves the whole object.
      for (int i = 0; i < 25; ++i) set_settings_entry(*store, "layout", "t" + std::to_string(t), Json{{"x", i}});
    });
  }
  for (auto& thread : threads) thread.join();
  const auto written = json_parse(slurp(dir / "settings.json"));
  ASSERT_TRUE(written.has_value());
  // The file must parse and equal the final in-memory state, so no earlier snapshot was written
  // last.
  EXPECT_EQ(*written, settings_snapshot(*store));
  // Each thread's last value, i = 24, wins for its own entry.
  EXPECT_EQ((*written)["layout"]["t3"]["x"], 24);
}

TEST(SettingsReset, DefaultsInMemoryAndTheFilesGone) {
  TempDir dir;
  auto store = settings_load(dir.path());
  settings_set_key(*store, "autoGame", true);
  // A stale temporary file is removed along with the settings file.
  spit(dir / "settings.json.tmp", "{");
  settings_reset(*store);
  EXPECT_EQ(settings_snapshot(*store), default_settings());
  EXPECT_FALSE(fs::exists(dir / "settings.json"));
  EXPECT_FALSE(fs::exists(dir / "settings.json.tmp"));
}

TEST(SettingsLoad, DeeplyNestedFileGivesTheDefaults) {
  for (std::size_t depth : {10'000u, 1'000'000u}) {
    // Both depths are past the parser's bound, so the file counts as unusable.
    EXPECT_EQ(settings_from_file_text(deeply_nested(depth)), default_settings()) << depth;
  }
}

TEST(SettingsSave, UnreadableFileIsKeptAsideBeforeTheDefaultsReplaceIt) {
  TempDir dir;
  for (const std::string& text : {std::string("{\"autoGame\": true,,}"), deeply_nested(10'000)}) {
    spit(dir / "settings.json", text);
    auto store = settings_load(dir.path());
    EXPECT_EQ(settings_snapshot(*store), default_settings());
    // At this point settings.json.bad is absent or holds the previous round's text, never this
    // round's.
    EXPECT_NE(slurp(dir / "settings.json.bad"), text);  // loading writes nothing
    settings_set_key(*store, "lang", "en");
    // The first save after loading an unreadable file copies that file aside before writing over
    // it.
    EXPECT_EQ(slurp(dir / "settings.json.bad"), text);   // the last one only
    EXPECT_EQ((*json_parse(slurp(dir / "settings.json")))["lang"], "en");
    settings_set_key(*store, "lang", "de");  // kept aside once, not again
    EXPECT_EQ(slurp(dir / "settings.json.bad"), text);
  }
  // A good file is never kept aside, and the data reset removes the old one.
  auto store = settings_load(dir.path());
  settings_set_key(*store, "autoGame", true);
  // A save after loading the good file leaves settings.json.bad with the older unreadable text.
  EXPECT_NE(slurp(dir / "settings.json.bad"), slurp(dir / "settings.json"));
  settings_reset(*store);
  // settings_reset deletes settings.json.bad along with the other files.
  EXPECT_FALSE(fs::exists(dir / "settings.json.bad"));
}

TEST(SettingsLoad, FifoOrFolderInPlaceCountsAsMissing) {
  TempDir dir;
  // A FIFO at the settings path could block a plain open for reading until some writer appears.
  ASSERT_EQ(::mkfifo((dir / "settings.json").c_str(), 0600), 0);
  auto store = settings_load(dir.path());  // must not wait for a writer
  EXPECT_EQ(settings_snapshot(*store), default_settings());
  settings_set_key(*store, "autoGame", true);
  // The save puts a regular file in the FIFO's place.
  EXPECT_TRUE(fs::is_regular_file(dir / "settings.json"));
  EXPECT_EQ((*json_parse(slurp(dir / "settings.json")))["autoGame"], true);

  fs::remove(dir / "settings.json");
  fs::create_directories(dir / "settings.json" / "inside");
  // A folder at the path also loads as the defaults.
  EXPECT_EQ(settings_snapshot(*settings_load(dir.path())), default_settings());
}

TEST(SettingsSave, FailureIsLoggedOnceUntilASaveSucceeds) {
  TempDir dir;
  // Failures go to the app log under this data home, where the failures lambda counts them.
  ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
  // A non-empty folder sits at settings.json, so every save fails.
  fs::create_directories(dir / "cfg" / "settings.json" / "inside");
  auto store = settings_load(dir / "cfg");
  const auto failures = [&] {
    const std::string log = slurp(*log_dir() / "app.log");
    std::size_t n = 0;
    for (auto at = log.find("[config] configuracoes nao gravadas"); at != std::string::npos;
         at = log.find("[config] configuracoes nao gravadas", at + 1)) {
      ++n;
    }
    return n;
  };
  settings_set_key(*store, "autoGame", true);
  settings_set_key(*store, "autoGame", false);
  // Two failing saves in a row leave one log line.
  EXPECT_EQ(failures(), 1u);
  fs::remove_all(dir / "cfg" / "settings.json");
  // With the folder gone this save succeeds, which resets the once-only logging.
  settings_set_key(*store, "lang", "en");
  EXPECT_FALSE(fs::exists(dir / "cfg" / "settings.json.tmp"));  // the stale text goes with a good save
  fs::remove(dir / "cfg" / "settings.json");
  fs::create_directories(dir / "cfg" / "settings.json" / "inside");
  settings_set_key(*store, "lang", "de");
  // After the success, the next failure is logged again.
  EXPECT_EQ(failures(), 2u);
}

TEST(SettingsSave, LinksInTheWayAreReplacedNeverWrittenThrough) {
  TempDir dir;
  spit(dir / "victim", "keep me");
  // A symbolic link sits where the temporary file goes.
  fs::create_symlink(dir / "victim", dir / "settings.json.tmp");
  auto store = settings_load(dir.path());
  settings_set_key(*store, "autoGame", true);
  // The save replaced the link instead of writing into its target.
  EXPECT_EQ(slurp(dir / "victim"), "keep me");
  EXPECT_FALSE(fs::is_symlink(dir / "settings.json"));

  // A link as the settings file itself is read, then replaced by a file.
  fs::remove(dir / "settings.json");
  spit(dir / "linked.json", R"({"lang": "fr"})");
  fs::create_symlink(dir / "linked.json", dir / "settings.json");
  auto linked = settings_load(dir.path());
  // The link's target is read as the settings.
  EXPECT_EQ(settings_get_path(*linked, {"lang"}), "fr");
  settings_set_key(*linked, "autoGame", true);
  EXPECT_FALSE(fs::is_symlink(dir / "settings.json"));
  // After the save, settings.json is a regular file and the linked file keeps its text.
  EXPECT_EQ(slurp(dir / "linked.json"), R"({"lang": "fr"})");
}

TEST(SettingsSave, SaversInSeveralProcessesNeverLeaveABrokenFile) {
  TempDir dir;
  // A first save creates the file, so every read below finds one.
  settings_set_key(*settings_load(dir.path()), "start", true);
  constexpr int writers = 8;
  std::vector<pid_t> children;
  for (int w = 0; w < writers; ++w) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto store = settings_load(dir.path());
      // Each child loads its own store and saves 40 times.
      for (int i = 0; i < 40; ++i) settings_set_key(*store, "writer", Json{{"w", w}, {"i", i}});
      ::_exit(0);
    }
    children.push_back(pid);
  }
  // Every look at the file during the storm finds a whole settings object.
  int running = writers;
  while (running > 0) {
    // The parent reads while the children write, and every read must parse as a settings object.
    const auto text = read_file(dir / "settings.json");
    ASSERT_TRUE(text.has_value());
    ASSERT_TRUE(settings_file_object(*text).has_value()) << *text;
    running = 0;
    // waitpid with WNOHANG returns 0 only for a child still running, so the loop ends once all
    // eight have exited, and the blocking wait after it reaps any left.
    for (pid_t pid : children) running += ::waitpid(pid, nullptr, WNOHANG) == 0 ? 1 : 0;
  }
  for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
  const Json last = *json_parse(slurp(dir / "settings.json"));
  EXPECT_EQ(last["writer"]["i"], 39);  // one writer's last complete save
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename(), "settings.json");  // no temporary file left
  }
}
