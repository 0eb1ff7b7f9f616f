// The game's settings file: where it lies and the window mode it holds.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "common/file_io.hpp"
#include "live/game_files/game_settings_file.hpp"
#include "support/temp_dir.hpp"

namespace {

// The parser takes the first line anywhere whose key is FullscreenMode, in any letter case and
// with blanks around it, and whose value is a whole signed decimal that fits in 64 bits. Lines
// that fail this are skipped, so a later line can still win. Text that is not valid UTF-8 gives no
// mode at all.
TEST(GameSettingsFile, FirstQualifyingFullscreenModeLineAnywhere) {
  const struct {
    std::string text;
    std::optional<std::int64_t> mode;
  } cases[] = {
      {"[/Script/Engine.GameUserSettings]\nFullscreenMode=1\n", 1},
      {"fullscreenmode = -1\r\n", -1},
      {"FullscreenMode=1.0\nFullscreenMode=2\n", 2},
      {"  \xE2\x80\x83" "FullscreenMode\t=\t+3\xC2\xA0\r\n", 3},  // Unicode blanks around
      {"FullscreenMode=\nFullscreenMode=-\nFullscreenMode=+-1\nFullscreenMode=0x1\n", std::nullopt},
      {"FullscreenMode=9223372036854775807\n", INT64_MAX},
      {"FullscreenMode=9223372036854775808\nFullscreenMode=7", 7},
      {"\xEF\xBB\xBF" "FullscreenMode=1\n", std::nullopt},   // a byte-order mark is not white space
      {"PreferredFullscreenMode=1\nFullscreenModeX=2\n", std::nullopt},
      {"FullscreenMode=1\n\xff\n", std::nullopt},              // not UTF-8 text
      {"[Other]\nFullscreenMode=0", 0},                       // sections do not matter
      {std::string(10 << 20, 'a') + "\nFullscreenMode=2\n", 2},
  };
  // The 10 MiB case shows that parsing puts no size limit on the text.
  for (const auto& c : cases) EXPECT_EQ(live::parse_fullscreen_mode(c.text), c.mode) << c.text.substr(0, 60);

  TempDir local;
  // The settings path is built under the given local folder.
  const auto path = live::game_user_settings_path_under(local.path());
  EXPECT_EQ(path, local / "TheIsle/Saved/Config/WindowsClient/GameUserSettings.ini");
  // A missing file gives no mode rather than an error.
  EXPECT_EQ(live::read_fullscreen_mode_at(path), std::nullopt);
  fs::create_directories(path.parent_path());
  write_file(path, "FullscreenMode=2\n");
  // Once the file exists, the same call reads its mode.
  EXPECT_EQ(live::read_fullscreen_mode_at(path), 2);
}

}  // namespace
