/*
 * Checks how per-user folders are derived from environment lookups, and how locale strings become
 * numeric language ids. fake_env stands in for the environment, so the real one is never read.
 */
#include "platform/folders.hpp"

#include <gtest/gtest.h>

#include <map>

#include "config/product.hpp"
#include "platform/locale.hpp"

namespace {

// Builds an EnvLookup over a fixed map. A name missing from the map reads as unset, which is not
// the same as a name mapped to an empty string.
EnvLookup fake_env(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

}  // namespace

TEST(KnownFolders, XdgVariablesWinThenHomeThenNothing) {
  const auto xdg = fake_env({{"XDG_CONFIG_HOME", "/c"}, {"XDG_DATA_HOME", "/d"}, {"HOME", "/h"}});
  EXPECT_EQ(roaming_app_data(xdg), fs::path("/c"));
  EXPECT_EQ(local_app_data(xdg), fs::path("/d"));
  // The identifier folder sits under the data home, not under the config home.
  EXPECT_EQ(app_identifier_dir(xdg), fs::path("/d") / config::identifier);

  // Relative or empty XDG values are ignored, as the XDG rules say.
  const auto home = fake_env({{"XDG_CONFIG_HOME", "rel"}, {"XDG_DATA_HOME", ""}, {"HOME", "/h"}});
  EXPECT_EQ(roaming_app_data(home), fs::path("/h/.config"));
  EXPECT_EQ(local_app_data(home), fs::path("/h/.local/share"));

  // A relative HOME counts as no HOME, so every folder comes back absent.
  const auto none = fake_env({{"HOME", "relative"}});
  EXPECT_FALSE(roaming_app_data(none).has_value());
  EXPECT_FALSE(local_app_data(none).has_value());
  EXPECT_FALSE(app_identifier_dir(none).has_value());
}

TEST(UserLanguage, LocaleNamesMapToPrimaryLanguageIds) {
  // Region, codeset and modifier are ignored, so pt_BR.UTF-8 and pt_PT both give 22. "C", "POSIX"
  // and the empty string give the same 9 as nl_NL.
  const std::pair<const char*, std::uint16_t> cases[] = {
      {"pt_BR.UTF-8", 22}, {"pt_PT", 22}, {"zh_TW.UTF-8", 4}, {"de_DE@euro", 7}, {"uk_UA", 34},
      {"ja", 17},          {"nl_NL", 9},  {"C", 9},           {"POSIX", 9},     {"", 9},
  };
  for (const auto& [locale, id] : cases) EXPECT_EQ(langid_from_locale(locale), id) << locale;
}

TEST(UserLanguage, FirstSetVariableDecides) {
  EXPECT_EQ(user_ui_langid(fake_env({{"LC_ALL", "fr_FR"}, {"LANG", "de_DE"}})), 12);
  // An empty LC_ALL counts as unset, so LC_MESSAGES decides before LANG.
  EXPECT_EQ(user_ui_langid(fake_env({{"LC_ALL", ""}, {"LC_MESSAGES", "ru_RU"}, {"LANG", "de_DE"}})), 25);
  EXPECT_EQ(user_ui_langid(fake_env({{"LANG", "ko_KR.UTF-8"}})), 18);
  EXPECT_EQ(user_ui_langid(fake_env({})), 9);
}
