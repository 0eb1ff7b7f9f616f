/*
 * Covers the window-mode switch from text to process. rewrite_window_mode returns settings text
 * whose three fullscreen keys are 1, and write_borderless_mode applies that text to a file on
 * disk. run_screen_mode_fix drives the sequence of closing the game, rewriting and reopening
 * through ports. The file tests use a temporary folder, and some depend on permissions or
 * ownership, which as_ordinary_user and a root-only skip take care of. The global SCREEN_FIX_BUSY
 * is set before each fix run and must be clear after it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "core/flags.hpp"
#include "live/game_files/borderless_mode.hpp"
#include "live/game_files/game_settings_file.hpp"
#include "live/game_files/screen_mode_fix.hpp"
#include "live/game_files/window_mode_rewrite.hpp"
#include "support/temp_dir.hpp"

namespace {

using live::rewrite_window_mode;

constexpr std::string_view header = "[/Script/Engine.GameUserSettings]";
// The three keys appear in the order used when a header is added.
const std::string three = "FullscreenMode=1\nLastConfirmedFullscreenMode=1\nPreferredFullscreenMode=1\n";

TEST(RewriteWindowMode, Cases) {
  struct Case {
    const char* what;
    std::string in, out;
  } cases[] = {
      {"LF without the section: header and keys open the text", "[Other]\nA=b\n",
       std::string(header) + "\n" + three + "[Other]\nA=b\n"},
      {"CRLF section with FullscreenMode=0",
       "[/Script/Engine.GameUserSettings]\r\nFullscreenMode=0\r\nResolutionSizeX=1920\r\n",
       "[/Script/Engine.GameUserSettings]\r\nLastConfirmedFullscreenMode=1\r\nPreferredFullscreenMode=1\r\n"
       "FullscreenMode=1\r\nResolutionSizeX=1920\r\n"},
      {"mixed endings come back all CRLF", "[a]\r\nX=1\nY=2", "[/Script/Engine.GameUserSettings]\r\nFullscreenMode=1\r\n"
       "LastConfirmedFullscreenMode=1\r\nPreferredFullscreenMode=1\r\n[a]\r\nX=1\r\nY=2"},
      {"header in another case and padded; lower-case key with blanks", "  [/script/engine.gameusersettings]  \n"
       "fullscreenmode = 0\n",
       "  [/script/engine.gameusersettings]  \nLastConfirmedFullscreenMode=1\nPreferredFullscreenMode=1\n"
       "FullscreenMode=1\n"},
      {"keys in other sections are set too and count as present",
       "[X]\nFullscreenMode=2\nLastConfirmedFullscreenMode=2\nPreferredFullscreenMode=0\nNote=a=b\n",
       "[X]\nFullscreenMode=1\nLastConfirmedFullscreenMode=1\nPreferredFullscreenMode=1\nNote=a=b\n"},
      {"empty text", "", std::string(header) + "\n" + three.substr(0, three.size() - 1)},
      {"only CR line ends: one line", "[a]\rB=c\r",
       std::string(header) + "\n" + three + "[a]\rB=c"},
      {"byte-order mark stays first and hides no header",
       "\xEF\xBB\xBF[/Script/Engine.GameUserSettings]\nFullscreenMode=0\n",
       "\xEF\xBB\xBF[/Script/Engine.GameUserSettings]\nLastConfirmedFullscreenMode=1\nPreferredFullscreenMode=1\n"
       "FullscreenMode=1\n"},
  };
  // Without the section, the header and the three keys open the text. With the section, missing
  // keys go right after its header line, and existing keys anywhere are set to 1 in place, written
  // as Key=1. Any CRLF makes every ending CRLF, and a last line without an ending stays without
  // one. A lone CR is no line end. A leading byte-order mark stays first and does not stop the
  // header from being found.
  for (const auto& c : cases) EXPECT_EQ(rewrite_window_mode(c.in), c.out) << c.what;
}

struct BorderlessFile : ::testing::Test {
  TempDir dir;
  fs::path ini = dir / "GameUserSettings.ini";
  // The backup is the settings file's name plus a suffix, in the same folder.
  fs::path backup = dir / "GameUserSettings.ini.antes-oskuna";
};

TEST_F(BorderlessFile, RewritesKeepingAOneTimeBackupAndTheReadOnlyBit) {
  spit(ini, "[/Script/Engine.GameUserSettings]\r\nFullscreenMode=0\r\n");
  // Mode 0440 makes the file read-only.
  fs::permissions(ini, fs::perms::owner_read | fs::perms::group_read);
  ASSERT_TRUE(live::write_borderless_mode(ini));
  EXPECT_EQ(slurp(ini), rewrite_window_mode("[/Script/Engine.GameUserSettings]\r\nFullscreenMode=0\r\n"));
  EXPECT_EQ(fs::status(ini).permissions(), fs::perms::owner_read | fs::perms::group_read) << "still read-only";
  EXPECT_EQ(slurp(backup), "[/Script/Engine.GameUserSettings]\r\nFullscreenMode=0\r\n");

  fs::permissions(ini, fs::perms::owner_all);
  spit(ini, "FullscreenMode=2\n");
  ASSERT_TRUE(live::write_borderless_mode(ini));
  // The backup is made only once and keeps the first original.
  EXPECT_EQ(slurp(backup), "[/Script/Engine.GameUserSettings]\r\nFullscreenMode=0\r\n") << "never replaced";
  // Only the settings file and its backup remain in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 2) << "no temporary left";
}

TEST_F(BorderlessFile, ALinkIsWrittenThroughAndStaysALink) {
  fs::create_directory(dir / "real");
  spit(dir / "real" / "target.ini", "FullscreenMode=0\n");
  fs::create_symlink(dir / "real" / "target.ini", ini);
  ASSERT_TRUE(live::write_borderless_mode(ini));
  EXPECT_TRUE(fs::is_symlink(ini));
  // The link's target gets the new text, and the backup holds the target's old text next to the
  // link.
  EXPECT_NE(slurp(dir / "real" / "target.ini").find("FullscreenMode=1\n"), std::string::npos);
  EXPECT_EQ(slurp(backup), "FullscreenMode=0\n");
}

TEST_F(BorderlessFile, Errors) {
  // No folder gives sem_pasta, and a missing file gives sem_ini.
  EXPECT_EQ(live::write_borderless_mode(std::nullopt).error(), "sem_pasta");
  EXPECT_EQ(live::write_borderless_mode(ini).error(), "sem_ini") << "missing";
  spit(ini, "FullscreenMode=0\n\xff\n");
  EXPECT_EQ(live::write_borderless_mode(ini).error(), "sem_ini") << "not UTF-8 text";
  // A refused file is left as it was, with no backup.
  EXPECT_EQ(slurp(ini), "FullscreenMode=0\n\xff\n");
  EXPECT_FALSE(fs::exists(backup));
  // A folder that takes no new files (/proc, even for root) fails the write
  // with the system's own message.
  const auto proc = live::write_borderless_mode(fs::path("/proc/self/comm"));
  ASSERT_FALSE(proc);
  // The error here is the system's message, not one of the fixed codes.
  EXPECT_NE(proc.error(), "sem_ini");
}

// Runs `body` in a child process that, when the tests run as root, becomes
// an ordinary user first (root writes into any folder); true when it
// returned true. The folder is handed to that user.
constexpr uid_t ordinary_user = 65534;
bool as_ordinary_user(const fs::path& folder, const std::function<bool()>& body) {
  if (::geteuid() == 0) {
    // lchown changes the links in the tree themselves and not their targets.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      (void)::lchown(entry.path().c_str(), ordinary_user, ordinary_user);
    (void)::chown(folder.c_str(), ordinary_user, ordinary_user);
  }
  const pid_t child = ::fork();
  if (child == 0) {
    // The group is dropped before the user, because once the uid is no longer root the group can
    // no longer be changed. A failed drop exits with 2, which counts as false.
    if (::geteuid() == 0 && (::setgid(ordinary_user) != 0 || ::setuid(ordinary_user) != 0)) ::_exit(2);
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  // The result is true only when the child exits normally with status 0.
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(BorderlessFile, AFolderThatTakesNoNewFileGetsTheFileRewrittenInPlace) {
  const std::string before = "[/Script/Engine.GameUserSettings]\nFullscreenMode=0\n";
  // Both a writable and a read-only file are tried. The folder is set back to 0755 first so the
  // previous round's file can be removed and written again.
  for (const auto mode : {fs::perms(0644), fs::perms(0444)}) {
    SCOPED_TRACE(static_cast<int>(mode));
    fs::permissions(dir.path(), fs::perms(0755));
    fs::remove(ini);
    spit(ini, before);
    fs::permissions(ini, mode);
    fs::permissions(dir.path(), fs::perms(0555));  // Config folder without write: no temporary file, no rename
    // The write runs as the ordinary user, since root could still write into a 0555 folder.
    EXPECT_TRUE(as_ordinary_user(dir.path(), [&] { return live::write_borderless_mode(ini).has_value(); }));
    fs::permissions(dir.path(), fs::perms(0755));
    EXPECT_EQ(slurp(ini), rewrite_window_mode(before));
    EXPECT_EQ(fs::status(ini).permissions(), mode);
    // Only the settings file remains in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1)
        << "no temporary (and no backup, which needs a new file)";
  }
}

TEST_F(BorderlessFile, AnotherUsersFileKeepsItsOwnerAndMode) {
  TempDir home;
  // XDG_DATA_HOME points the app's log into a temporary home so the test can read it.
  ScopedEnv data("XDG_DATA_HOME", home.path().string());
  spit(ini, "FullscreenMode=0\n");
  fs::permissions(ini, fs::perms(0666));
  // Giving the file to uid 4321 needs root, so other runs skip the test.
  if (::chown(ini.c_str(), 4321, 4321) != 0) GTEST_SKIP() << "only root can give a file away";
  ASSERT_TRUE(live::write_borderless_mode(ini));
  struct stat st {};
  ASSERT_EQ(::stat(ini.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_mode & 07777, 0666u);
  EXPECT_NE(slurp(ini).find("FullscreenMode=1\n"), std::string::npos);
  // The log records that the file was rewritten in place.
  EXPECT_NE(slurp(home / "com.skarvel.app" / "logs" / "app.log").find("reescrito no lugar"), std::string::npos);
}

TEST_F(BorderlessFile, AFileOverOneMebibyteIsRefusedUnread) {
  spit(ini, "FullscreenMode=0\n");
  // resize_file pads the file with zero bytes to one byte over the maximum.
  fs::resize_file(ini, live::max_game_settings_size + 1);
  EXPECT_EQ(live::write_borderless_mode(ini).error(), "ini_grande");
  EXPECT_EQ(fs::file_size(ini), live::max_game_settings_size + 1);
  EXPECT_FALSE(fs::exists(backup));
  EXPECT_FALSE(live::read_fullscreen_mode_at(ini).has_value());

  // At the maximum, the first line still reads as mode 0 despite the zero padding after it.
  fs::resize_file(ini, live::max_game_settings_size);  // at the limit it is still a settings file
  EXPECT_EQ(live::read_fullscreen_mode_at(ini), 0);
  EXPECT_TRUE(live::write_borderless_mode(ini));
}

struct FakeFix : live::ScreenModeFixPorts {
  int polls_until_gone = 1;  // the game is gone at this poll; 0: never
  bool write_ok = true;
  int polls = 0;
  std::uint64_t slept = 0;
  std::vector<std::string> did;

  bool game_running() override {
    ++polls;
    // The game counts as running on every poll before polls_until_gone, and on all of them when
    // that value is 0.
    return polls_until_gone == 0 || polls < polls_until_gone;
  }
  // The close request is recorded with the sleep total at that moment.
  void close_game_window() override { did.push_back("close@" + std::to_string(slept)); }
  void sleep_ms(std::uint64_t ms) override { slept += ms; }
  std::expected<void, std::string> write_borderless_mode() override {
    did.push_back("write");
    if (write_ok) return {};
    return std::unexpected("sem_ini");
  }
  void emit_phase(std::string_view phase) override {
    // " (free)" marks a phase emitted after SCREEN_FIX_BUSY was already cleared.
    did.push_back(std::string(phase) + (SCREEN_FIX_BUSY ? "" : " (free)"));
  }
  void open_steam() override { did.push_back("open"); }
};

TEST(ScreenModeFix, Phases) {
  struct Case {
    const char* what;
    int gone_at;
    bool write_ok;
    std::vector<std::string> did;
    std::uint64_t slept;
  } cases[] = {
      {"the game closes at once", 1, true,
       {"fechando", "close@0", "ajustando", "write", "abrindo", "open", "pronto (free)"}, 500 + 1500 + 40'000},
      {"the game needs a second request", 30, true,
       {"fechando", "close@0", "close@10500", "ajustando", "write", "abrindo", "open", "pronto (free)"},
       30 * 500 + 1500 + 40'000},
      {"the game ignores every request", 0, true, {"fechando", "close@0", "close@10500", "erro_fechar"}, 120 * 500},
      {"the rewrite fails", 1, false, {"fechando", "close@0", "ajustando", "write", "erro"}, 500 + 1500},
  };
  // Each poll follows a 500 ms sleep, so a game gone at poll 1 costs 500 ms and one gone at poll
  // 30 costs 15 000. Another 1 500 ms come around the rewrite, and 40 000 come only when the game
  // is reopened. The second close request is at 10 500 ms, after 21 polls. A game that never goes
  // is given 120 polls (60 000 ms) before erro_fechar.
  for (const auto& c : cases) {
    FakeFix fix;
    fix.polls_until_gone = c.gone_at;
    fix.write_ok = c.write_ok;
    // The flag is set before each run so that every outcome, errors included, must clear it.
    SCREEN_FIX_BUSY = true;
    live::run_screen_mode_fix(fix);
    EXPECT_EQ(fix.did, c.did) << c.what;
    EXPECT_EQ(fix.slept, c.slept) << c.what;
    EXPECT_FALSE(SCREEN_FIX_BUSY) << c.what;
  }
  EXPECT_EQ(live::screen_mode_phase_payload("pronto", 1).dump(), R"({"fase":"pronto","modo":1})");
  // With no mode, modo is null.
  EXPECT_EQ(live::screen_mode_phase_payload("erro", std::nullopt).dump(), R"({"fase":"erro","modo":null})");
}

}  // namespace
