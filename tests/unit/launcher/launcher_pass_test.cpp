// The launcher's decisions: where the option comes from and which file wins,
// which program it starts, and when a pass starts it or ends the watch.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "launcher/launch_option.hpp"
#include "launcher/launcher_pass.hpp"

namespace {

// Every path in this file hangs off this configuration root, and the helpers write the two files
// into its "Skarvel" folder.
const fs::path config = "/home/ana/.config";
const fs::path program_folder = "/opt/skarvel";
const fs::path program = program_folder / "skarvel";

// In-memory LauncherWorld. `read_file` gives nullopt for any path not in `files`, and
// `start_main_program` only records the path. `game_running` counts its calls so a test can prove
// a pass never looked for the game.
struct FakeWorld final : LauncherWorld {
  // By default only the current settings folder is a directory, so `launcher_settings_folder`
  // picks it.
  std::set<fs::path> folders{config / "Skarvel"};
  std::set<fs::path> present{program};
  std::map<fs::path, std::string> files;
  bool game = false;
  bool instance = false;
  std::vector<fs::path> started;
  int game_looks = 0;

  bool is_directory(const fs::path& path) override { return folders.contains(path); }
  // Folders also count as existing, but an entry in `present` alone is no directory. The folder
  // test relies on this.
  bool exists(const fs::path& path) override { return present.contains(path) || folders.contains(path); }
  std::optional<std::string> read_file(const fs::path& path) override {
    const auto found = files.find(path);
    return found == files.end() ? std::nullopt : std::optional(found->second);
  }
  bool game_running() override {
    ++game_looks;
    return game;
  }
  bool instance_running() override { return instance; }
  void start_main_program(const fs::path& path) override { started.push_back(path); }

  void settings(const std::string& text) { files[config / "Skarvel" / "settings.json"] = text; }
  void handover(const std::string& text) { files[config / "Skarvel" / "instalador.ini"] = text; }
};

// The cases give the handover text, the settings JSON and the expected option. A handover line
// that starts exactly with "jogo=" decides, and only the value 1 turns the option on. Surrounding
// white space is trimmed, and the first such line wins. Any other line, such as "jogo =1",
// "JOGO=1" or a line behind the bom prefix, leaves the choice to the settings. Non-UTF-8 bytes
// anywhere make the whole handover file count for nothing. The settings turn the option on only
// when they hold one whole JSON object with a boolean true under autoGame.
TEST(LaunchOption, TheHandoverFilesFirstJogoLineDecidesElseTheSettingsFile) {
  const std::string bom = "\xEF\xBB\xBF";
  const struct {
    std::optional<std::string> handover;
    std::optional<std::string> settings;
    bool on;
  } cases[] = {
      {"jogo=0\n", R"({"autoGame": true})", false},
      {"jogo=1\n", R"({"autoGame": false})", true},
      {"jogo=1", std::nullopt, true},
      {" \t jogo=1 \r\n", std::nullopt, true},
      {"\xC2\xA0jogo=1\xE2\x80\x83\r\n", std::nullopt, true},  // no-break and em space are white space
      {"jogo= 1\n", R"({"autoGame": true})", false},
      {"jogo=10\n", R"({"autoGame": true})", false},
      {"jogo=true\n", R"({"autoGame": true})", false},
      {"jogo =1\n", R"({"autoGame": true})", true},  // not a jogo line: the settings decide
      {"JOGO=1\n", R"({"autoGame": false})", false},
      {"JOGO=1\n", R"({"autoGame": true})", true},
      {bom + "jogo=1\n", R"({"autoGame": false})", false},  // the mark hides the line
      {bom + "jogo=0\n", R"({"autoGame": true})", true},
      {"idioma=1046\njogo=0\njogo=1\n", R"({"autoGame": true})", false},
      {"jogo=1\njogo=0\n", std::nullopt, true},
      {"jogo=1\n\xFF\n", R"({"autoGame": false})", false},  // not UTF-8: the settings decide
      {"idioma=1046\n", R"({"autoGame": true})", true},
      {std::nullopt, R"({"autoGame": true, "lang": "de"})", true},
      {std::nullopt, R"({"autoGame": "true"})", false},
      {std::nullopt, R"({"autoGame": 1})", false},
      {std::nullopt, R"({"autoGame": null})", false},
      {std::nullopt, R"({"lang": "de"})", false},
      {std::nullopt, "[true]", false},
      {std::nullopt, R"({"autoGame": true)", false},
      {std::nullopt, R"({"autoGame": true} {})", false},
      {std::nullopt, bom + R"({"autoGame": true})", false},  // invalid for the main program too
      {std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    // A fresh world per case, so files from one case never reach the next.
    FakeWorld world;
    // A missing optional leaves the file absent, so `read_file` returns nullopt for it.
    if (c.handover) world.handover(*c.handover);
    if (c.settings) world.settings(*c.settings);
    EXPECT_EQ(read_auto_game(world, config / "Skarvel"), c.on)
        << "handover " << c.handover.value_or("(none)") << ", settings " << c.settings.value_or("(none)");
  }
}

TEST(LaunchOption, OlderSettingsFolderOnlyWhenTheCurrentOneIsNoFolder) {
  FakeWorld world;
  EXPECT_EQ(launcher_settings_folder(world, config), config / "Skarvel");
  // With no folders, "Kestrom" is returned even though it is no directory either. The fallback is
  // never checked for existence.
  world.folders.clear();
  EXPECT_EQ(launcher_settings_folder(world, config), config / "Kestrom");
  world.present.insert(config / "Skarvel");  // a file of that name
  EXPECT_EQ(launcher_settings_folder(world, config), config / "Kestrom");
  // An empty configuration root joined with the folder name leaves the bare relative name.
  EXPECT_EQ(launcher_settings_folder(world, ""), fs::path("Kestrom")) << "no configuration folder: relative";
}

TEST(LaunchOption, MainProgramIsTheFirstNameFoundBesideTheLauncher) {
  FakeWorld world;
  // Only the "kestrom" name exists, so it is chosen.
  world.present = {program_folder / "kestrom"};
  EXPECT_EQ(choose_main_program(world, program_folder), program_folder / "kestrom");
  // With both names present, "skarvel" is preferred.
  world.present.insert(program);
  EXPECT_EQ(choose_main_program(world, program_folder), program);
  world.present.clear();
  // With neither present, the result falls back to the "skarvel" path anyway.
  EXPECT_EQ(choose_main_program(world, program_folder), program);
}

// One pass as the test sees the system at that moment.
struct Step {
  // `game` has no default, so every step must state it. The three fields after it are the inputs,
  // and the last two are the expected results.
  bool game;
  bool instance = false;
  bool option = true;
  bool program_present = true;
  // What the pass does: starts the program, and whether the watch goes on.
  bool starts = false;
  bool goes_on = true;
};

// `LauncherPasses` remembers between passes whether the current appearance of the game is used up.
// A start uses it up, and so does finding the program already running. Only a pass that sees the
// game gone again frees it. A pass where the option is off or the program is missing returns false
// before it asks for the game.
TEST(LauncherPass, StartsOncePerAppearanceOfTheGameWhenTheProgramDoesNotRun) {
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"game already running at the first pass",
       {{.game = true, .starts = true}, {.game = true}, {.game = true}}},
      {"game appears later, goes and comes back",
       {{.game = false}, {.game = true, .starts = true}, {.game = true}, {.game = false}, {.game = true, .starts = true}}},
      {"the player closed the program while the game runs: no second start until the game comes back",
       {{.game = true, .starts = true}, {.game = true}, {.game = false}, {.game = true, .starts = true}}},
      {"program already running at the appearance: that appearance is over",
       {{.game = true, .instance = true}, {.game = true}, {.game = false}, {.game = true, .starts = true}}},
      {"option off ends the watch before anything is started",
       {{.game = true, .option = false, .goes_on = false}}},
      {"option switched off later",
       {{.game = false}, {.game = true, .option = false, .goes_on = false}}},
      {"program missing ends the watch",
       {{.game = true, .program_present = false, .goes_on = false}}},
      {"program deleted while the launcher runs",
       {{.game = true, .starts = true}, {.game = true, .program_present = false, .goes_on = false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWorld world;
    // One `LauncherPasses` per case, so no case inherits an earlier appearance.
    LauncherPasses passes(program, config);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      world.game = step.game;
      world.instance = step.instance;
      // The settings are rewritten on every pass so the option is read anew each time. The
      // "switched off later" case depends on that.
      world.settings(step.option ? R"({"autoGame": true})" : R"({"autoGame": false})");
      if (step.program_present) world.present.insert(program);
      else world.present.erase(program);
      // Counts are taken before the pass so that only this pass's starts and looks are measured.
      const auto before = world.started.size();
      const int looks = world.game_looks;

      EXPECT_EQ(passes.pass(world), step.goes_on) << "pass " << i;
      EXPECT_EQ(world.started.size() - before, step.starts ? 1u : 0u) << "pass " << i;
      // An unchanged look count shows that the option and the program were checked before
      // `game_running`.
      if (!step.goes_on) {
        EXPECT_EQ(world.game_looks, looks) << "pass " << i << " looked for the game";
      }
    }
    // Every start uses the path given to the constructor.
    for (const auto& started : world.started) EXPECT_EQ(started, program);
  }
}

}  // namespace
