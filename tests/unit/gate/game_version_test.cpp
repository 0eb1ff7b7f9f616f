// Game version detection: the log line (UTF-8 and UTF-16LE), Steam's text
// values, the outcome table, learning into "jogoBuilds", and whole passes
// over a fake Steam tree.
#include "gate/game_version_detect.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "gate/game_log_scan.hpp"
#include "support/temp_dir.hpp"

namespace {

// The "-beta" suffix is not part of the version that is found.
const std::string version_line = "[2024.05.01-12.34.56:789][  0]LogNetVersion: Set ProjectVersion to 0.19.52.8-beta\n";
constexpr std::int64_t line_time = 1714566896;  // 2024-05-01 12:34:56 UTC

// Writes FF FE first, then each ASCII byte followed by a zero byte.
std::string utf16le(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  for (const char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

TEST(GameLog, VersionAndTimeFromTheFirstVersionLine) {
  const std::string log = "LogInit: start\n" + version_line;
  EXPECT_EQ(find_log_version(game_log_text(log), 5), (LogVersion{"0.19.52.8", line_time}));
  // UTF-16LE text with a stray trailing byte still yields the same version and time.
  EXPECT_EQ(find_log_version(game_log_text(utf16le(log) + "x"), 5), (LogVersion{"0.19.52.8", line_time}));
  // No bracketed time at the start of the line: the file's time.
  EXPECT_EQ(find_log_version("LogNetVersion: Set ProjectVersion to 0.21.784.\n", 77), (LogVersion{"0.21.784", 77}));
  // Month 13 does not parse as a time, so the file time is used instead.
  EXPECT_EQ(find_log_version("[2024.13.01-12.34.56]LogNetVersion: Set ProjectVersion to 1.2\n", 77),
            (LogVersion{"1.2", 77}));
  // Five parts fail the rule, and later lines are not tried.
  EXPECT_FALSE(find_log_version("LogNetVersion: Set ProjectVersion to 1.2.3.4.5\n" + version_line, 5));
  EXPECT_FALSE(find_log_version("LogNetVersion: Set ProjectVersion to", 5));
  EXPECT_FALSE(find_log_version("nothing here", 5));
}

TEST(GameLog, SteamTextValuesAndBuildNumbers) {
  const std::string acf = "\"AppState\"\n{\n\t\"appid\"\t\t\"376210\"\n\t\"BuildId\"\t\t\"12345678\"\r\n"
                          "\t\"LastUpdated\"\t\t\"1714560000\"\n\t\"buildid\"\t\t\"1\"\n}\n";
  // Keys match regardless of case ("BuildId"), the first match wins over the later "buildid", and
  // a CRLF ending is tolerated.
  EXPECT_EQ(vdf_value(acf, "buildid"), "12345678");
  EXPECT_EQ(vdf_value(acf, "lastupdated"), "1714560000");
  EXPECT_FALSE(vdf_value(acf, "missing"));
  EXPECT_FALSE(vdf_value("\"buildid\"", "buildid"));           // no value after the key
  EXPECT_FALSE(vdf_value("\"buildid\" \"unterminated", "buildid"));
  // A leading plus is accepted; 2^64, a minus sign or a lone plus are rejected.
  EXPECT_EQ(parse_decimal_u64("+123"), 123u);
  EXPECT_EQ(parse_decimal_u64("0"), 0u);
  EXPECT_FALSE(parse_decimal_u64("18446744073709551616"));
  EXPECT_FALSE(parse_decimal_u64("-1"));
  EXPECT_FALSE(parse_decimal_u64("+"));
}

TEST(GameVersionOutcome, TheSevenRows) {
  const std::optional<std::string> v = "0.19.52.8", none;
  const auto row = [](GameVersionInfo i) { return std::tuple(i.version, i.source, i.updated, i.build_known); };
  // When the second argument is not before the fifth, the log version stands; when it is older and
  // a version is given for the build, that one wins as "steam"; with neither, the version is
  // unknown and marked updated.
  EXPECT_EQ(row(version_outcome(v, 100, true, 9, 100, none)), std::tuple(v, "jogo", false, true));
  EXPECT_EQ(row(version_outcome(v, 99, true, 9, 100, "0.20.1")), std::tuple(std::optional<std::string>("0.20.1"), "steam", false, true));
  EXPECT_EQ(row(version_outcome(v, 99, true, 9, 100, none)), std::tuple(none, "", true, true));
  // With the third argument false, the log version stands and build_known is false, however the
  // times compare.
  EXPECT_EQ(row(version_outcome(v, 99, false, 0, 100, none)), std::tuple(v, "jogo", false, false));
  EXPECT_EQ(row(version_outcome(none, 0, true, 9, 0, "0.20.1")), std::tuple(std::optional<std::string>("0.20.1"), "steam", false, true));
  EXPECT_EQ(row(version_outcome(none, 0, true, 9, 0, none)), std::tuple(none, "", false, true));
  EXPECT_EQ(row(version_outcome(none, 0, false, 0, 0, none)), std::tuple(none, "", false, false));
}

// Keeps the eight largest builds by numeric value, reading "+5" as 5 and "0020" as 20; "nota" is
// not a number and stays, so nine keys remain.
TEST(GameVersionLearning, KeepsTheEightLargestBuildsWhateverTheirKeyText) {
  Json builds = Json::object();
  for (int i = 1; i <= 10; ++i) builds[std::to_string(i * 10)] = "0.1." + std::to_string(i);
  builds["nota"] = "kept";
  builds["+5"] = "0.0.5";   // a small number written with a sign
  builds["0020"] = "dup";   // the same number as "20", written differently
  const Json learned = learn_jogo_build(builds, 200, "0.2.0");
  EXPECT_EQ(learned["200"], "0.2.0");
  EXPECT_EQ(learned["nota"], "kept");
  for (const char* gone : {"10", "20", "30", "+5", "0020"}) EXPECT_FALSE(learned.contains(gone)) << gone;
  for (const char* kept : {"40", "100"}) EXPECT_TRUE(learned.contains(kept)) << kept;
  EXPECT_EQ(learned.size(), 9u);
  // A non-object setting is replaced by a new object holding only the learned build.
  EXPECT_EQ(learn_jogo_build("not an object", 7, "1.0"), (Json{{"7", "1.0"}}));
}

// Steam tree under a temporary HOME, with the manifest and the game log inside the compatdata
// prefix; `settings` stands for where jogoBuilds is kept.
struct FakeSteam {
  TempDir home;
  fs::path library = home / ".local/share/Steam";
  fs::path manifest = library / "steamapps/appmanifest_376210.acf";
  fs::path log = library / "steamapps/compatdata/376210/pfx/drive_c/users/steamuser/AppData/Local/TheIsle/Saved/Logs/TheIsle.log";
  KnownBuilds known;
  Json settings = Json::object();
  std::vector<std::string> lines;
  GameVersionState state;
  GameVersionDeps deps;

  FakeSteam() {
    fs::create_directories(manifest.parent_path());
    fs::create_directories(log.parent_path());
    // Only HOME is answered; every other variable reads as unset.
    deps.env = [dir = home.path().string()](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "HOME") return dir;
      return std::nullopt;
    };
    deps.known = &known;
    deps.read_jogo_builds = [this] { return settings.value("jogoBuilds", Json(nullptr)); };
    deps.write_jogo_builds = [this](Json v) { settings["jogoBuilds"] = std::move(v); };
    deps.log = [this](std::string_view l) { lines.emplace_back(l); };
  }
  void write(const fs::path& path, const std::string& text, std::int64_t mtime_s) {
    spit(path, text);
    // Sets the modification time explicitly, so each pass sees exactly the changes a case makes.
    fs::last_write_time(path, std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(mtime_s))));
  }
  void write_manifest(std::uint64_t build, std::int64_t updated, std::int64_t mtime_s) {
    write(manifest, "\"AppState\"\n{\n\t\"buildid\"\t\t\"" + std::to_string(build) + "\"\n\t\"LastUpdated\"\t\t\"" +
                        std::to_string(updated) + "\"\n}\n",
          mtime_s);
  }
  // A pass returns nothing when nothing it reports has changed since the last one.
  std::optional<GameVersionInfo> pass() { return detect_game_version(state, deps); }
};

TEST(GameVersionDetect, LearnsPublishesOnceAndFollowsSteamUpdates) {
  FakeSteam steam;
  steam.write(steam.log, utf16le(version_line), line_time);
  // The manifest's update time lies before the log's version line, so the log version holds.
  steam.write_manifest(100, line_time - 60, 1000);
  const auto first = steam.pass();
  ASSERT_TRUE(first);
  EXPECT_EQ(game_version_json(*first),
            (Json{{"atualizado", false}, {"build", "100"}, {"fonte", "jogo"}, {"versao", "0.19.52.8"}}));
  EXPECT_EQ(steam.settings["jogoBuilds"], (Json{{"100", "0.19.52.8"}}));
  EXPECT_FALSE(steam.pass());  // nothing changed: nothing to report

  // Steam updates to a build of unknown version after the log's line.
  steam.write_manifest(101, line_time + 60, 2000);
  const auto updated = steam.pass();
  ASSERT_TRUE(updated);
  EXPECT_EQ(game_version_json(*updated),
            (Json{{"atualizado", true}, {"build", "101"}, {"fonte", ""}, {"versao", nullptr}}));
  // A policy then names that build: the source alone changes.
  steam.known.merge({{101, "0.20.1"}});
  const auto named = steam.pass();
  ASSERT_TRUE(named);
  EXPECT_EQ(named->source, "steam");
  EXPECT_EQ(named->version, "0.20.1");

  // The log disappears: the last log version stays in force.
  fs::remove(steam.log);
  // A missing log keeps the last log version, reports nothing and logs nothing.
  EXPECT_FALSE(steam.pass());
  EXPECT_TRUE(steam.lines.empty());
}

TEST(GameVersionDetect, AGrowingLogIsScannedUntilItsVersionLineAppears) {
  FakeSteam steam;
  steam.write_manifest(100, 0, 1000);
  // The head line is longer than the 96 hashed bytes, so appending to the log changes only its
  // size.
  const std::string start = "[2024.05.01-12.34.50:000][  0]LogInit: a head line longer than the ninety-six bytes of the log that are hashed\n";
  steam.write(steam.log, start, line_time);
  steam.pass();
  // Only the size changes (the head stays): scanned again while no version is known.
  steam.write(steam.log, start + version_line, line_time);
  const auto found = steam.pass();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->version, "0.19.52.8");
  // Once known, growth alone is not scanned: a later line changes nothing.
  steam.write(steam.log, start + "LogNetVersion: Set ProjectVersion to 9.9\n" + version_line, line_time);
  // With a version known, growth alone does not lead to a rescan, so the new line is not read.
  EXPECT_FALSE(steam.pass());
}

TEST(GameVersionDetect, AFolderIsNoManifestAndBuildZeroIsNoBuild) {
  FakeSteam steam;
  // A folder at the manifest path counts as no manifest.
  fs::create_directories(steam.manifest);  // a folder in the way: nothing located
  EXPECT_FALSE(steam.pass());
  fs::remove(steam.manifest);
  steam.write_manifest(0, 0, 3000);
  const auto no_build = steam.pass();
  // Build 0 counts as no build, so the outcome is still the default and nothing is reported.
  EXPECT_FALSE(no_build);  // build 0 counts as no build: still the defaults
  steam.write_manifest(55, 0, 4000);
  const auto build = steam.pass();
  ASSERT_TRUE(build);
  EXPECT_EQ(build->build, 55u);
  EXPECT_TRUE(steam.lines.empty());
}

}  // namespace
