/*
 * Checks how the installer's hand-over text is read into a language and an auto-game choice, and
 * how its file beside settings.json is deleted, applied and saved. Parsing is table-driven; the
 * file tests load a settings store from a temporary folder of their own.
 */
#include "app/startup/installer_handover.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

TEST(InstallerHandover, ParsesKeysValuesAndLanguageIds) {
  struct Case {
    const char* text;
    std::optional<std::string> lang;
    std::optional<bool> auto_game;
  };
  // Only the value 1 turns auto-game on; any other value of jogo turns it off, while a key in
  // other case or a line without = leaves it unset. Language ids are decimal, a leading + allowed,
  // hex and values past 32 bits refused; 1046 and 2070 share their low ten bits (22), so both give
  // pt-BR.
  const Case cases[] = {
      {"jogo=1", std::nullopt, true},
      {"  jogo \t=  1  \r\n", std::nullopt, true},
      {"jogo=\xE2\x80\x83" "1\xC2\xA0", std::nullopt, true},  // Unicode blanks are trimmed
      {"jogo=true", std::nullopt, false},
      {"jogo=0", std::nullopt, false},
      {"jogo=", std::nullopt, false},
      {"JOGO=1", std::nullopt, std::nullopt},
      {"jogo", std::nullopt, std::nullopt},
      {"jogo=1\njogo=0", std::nullopt, false},  // the later line wins
      {"idioma=1046", "pt-BR", std::nullopt},
      {"idioma=2070", "pt-BR", std::nullopt},
      {"idioma=+1031", "de", std::nullopt},
      {"idioma=0x416", std::nullopt, std::nullopt},
      {"idioma=", std::nullopt, std::nullopt},
      {"idioma=4294967296", std::nullopt, std::nullopt},
      {"idioma=4294967295", "en", std::nullopt},  // low ten bits only
      {"idioma=1031\nidioma=bad", "de", std::nullopt},
      {"idioma=a=b\njogo=1=2", std::nullopt, false},  // split at the first "="
      {"\xEF\xBB\xBFjogo=1\r\nidioma=1049\r\n", "ru", std::nullopt},  // a BOM spoils line one
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_installer_handover(c.text);
    EXPECT_EQ(parsed.lang, c.lang) << c.text;
    EXPECT_EQ(parsed.auto_game, c.auto_game) << c.text;
  }
}

// The store and instalador.ini share one temporary folder, so the command finds the file where it
// looks and saves settings.json beside it.
class InstallerHandoverFile : public ::testing::Test {
 protected:
  TempDir dir;
  std::shared_ptr<SettingsStore> store = settings_load(dir.path());
  fs::path ini = dir / "instalador.ini";
};

// The file is gone, both settings hold the parsed values, and the saved file on disk agrees with
// them.
TEST_F(InstallerHandoverFile, IsDeletedThenAppliedAndSaved) {
  spit(ini, "jogo=1\nidioma=1031\n");
  apply_installer_handover(*store);
  EXPECT_FALSE(fs::exists(ini));
  EXPECT_EQ(settings_get_path(*store, {"autoGame"}), true);
  EXPECT_EQ(settings_get_path(*store, {"lang"}), "de");
  const Json saved = json_parse(slurp(dir / "settings.json")).value();
  EXPECT_EQ(saved["autoGame"], true);
  EXPECT_EQ(saved["lang"], "de");
}

// Unknown keys and lines without = still get the file deleted, but with nothing to apply no
// settings.json is written.
TEST_F(InstallerHandoverFile, WithoutUsableLinesIsDeletedAndChangesNothing) {
  spit(ini, "qualquer=1\nsem igual\n");
  apply_installer_handover(*store);
  EXPECT_FALSE(fs::exists(ini));
  EXPECT_EQ(settings_snapshot(*store), default_settings());
  EXPECT_FALSE(fs::exists(dir / "settings.json"));
}

TEST_F(InstallerHandoverFile, NotUtf8IsNeitherAppliedNorDeleted) {
  // A UTF-16 text with its byte order mark; the length 14 is passed because the bytes include
  // zeros. The file stays and autoGame keeps its default false.
  const std::string utf16("\xFF\xFEj\0o\0g\0o\0=\0" "1\0", 14);
  spit(ini, utf16);
  apply_installer_handover(*store);
  EXPECT_TRUE(fs::exists(ini));
  EXPECT_EQ(settings_get_path(*store, {"autoGame"}), false);
}
