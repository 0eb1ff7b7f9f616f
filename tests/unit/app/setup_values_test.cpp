/*
 * Tests the helpers through which set-up reads settings: overlay switches, the show-all theme and
 * opacity, build id parsing, and the known-build list taken from jogoBuilds.
 */
#include "app/setup/setup_values.hpp"

#include <gtest/gtest.h>

// Only a literal false switches off. A 0, a missing entry, a displays value that is not an object,
// and a root that is not an object all count as on.
TEST(SetupValues, OverlayIsSwitchedOnUnlessItsEntryIsFalse) {
  const Json settings{{"displays", {{"minimap", false}, {"coords", 0}}}};
  EXPECT_FALSE(overlay_switched_on(settings, "minimap"));
  EXPECT_TRUE(overlay_switched_on(settings, "coords"));
  EXPECT_TRUE(overlay_switched_on(settings, "stats"));
  EXPECT_TRUE(overlay_switched_on(Json{{"displays", "off"}}, "minimap"));
  EXPECT_TRUE(overlay_switched_on(Json::array(), "minimap"));
}

TEST(SetupValues, ShowAllThemeAndOpacity) {
  const Json settings{{"displayThemes", {{"minimap", "ossos"}, {"coords", 3}}},
                      {"displayOpacity", {{"minimap", 0.05}, {"coords", 7}, {"stats", "0.5"}}}};
  EXPECT_EQ(showall_theme(settings, "minimap"), "ossos");
  EXPECT_EQ(showall_theme(settings, "coords"), "jungle");
  EXPECT_EQ(showall_theme(settings, "stats"), "jungle");
  // Opacity is clamped up to 0.15 and down to 1.0, and a string or a missing value gives 1.0.
  EXPECT_DOUBLE_EQ(showall_opacity(settings, "minimap"), 0.15);
  EXPECT_DOUBLE_EQ(showall_opacity(settings, "coords"), 1.0);
  EXPECT_DOUBLE_EQ(showall_opacity(settings, "stats"), 1.0);
  EXPECT_DOUBLE_EQ(showall_opacity(Json{{"displayOpacity", {{"stats", 0.4}}}}, "stats"), 0.4);
  EXPECT_DOUBLE_EQ(showall_opacity(Json::object(), "stats"), 1.0);
}

// Plain decimals with at most one leading plus, up to UINT64_MAX. A sign alone, a minus, an
// overflow by one, spaces, letters or a dot all fail.
TEST(SetupValues, BuildIds) {
  EXPECT_EQ(parse_build_id("123"), 123u);
  EXPECT_EQ(parse_build_id("+123"), 123u);
  EXPECT_EQ(parse_build_id("0"), 0u);
  EXPECT_EQ(parse_build_id("18446744073709551615"), UINT64_MAX);
  for (const char* bad : {"", "+", "-5", "18446744073709551616", "12a", " 1", "++1", "1.0"})
    EXPECT_FALSE(parse_build_id(bad)) << bad;
}

// Pairs come in the byte order of their keys, so +123 comes before 123; both parse to id 123 and
// both are kept. Bad ids, non-string versions and versions such as 1 or 0.21.784.1.2 are dropped.
// A non-object gives no list at all, unlike an empty object.
TEST(SetupValues, KnownBuildsComeInKeyByteOrderWithBadMembersSkipped) {
  const Json builds = Json::parse(
      R"({"+123": "0.21.784", "-5": "1.2", "124": "1", "125": "0.21.784.1.2", "126": 7, "123": "0.22.1"})");
  const KnownBuildPairs expected{{123, "0.21.784"}, {123, "0.22.1"}};  // "+123" sorts first
  EXPECT_EQ(known_builds_from_settings(builds), expected);
  EXPECT_EQ(known_builds_from_settings(Json::object()), KnownBuildPairs{});
  EXPECT_FALSE(known_builds_from_settings(Json::array()));
  EXPECT_FALSE(known_builds_from_settings(nullptr));
}
