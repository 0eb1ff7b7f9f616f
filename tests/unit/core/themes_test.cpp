/*
 * Checks the theme tables. theme_list gives ten summaries in a fixed order, and theme_vars gives
 * the fourteen CSS custom properties of one theme by id. The tests tie the two together: each
 * summary's accent matches its --accent variable. The last four themes carry estilo and fill all
 * fourteen variables, while the others leave nine empty. An id that matches no theme exactly gets
 * the jungle variables.
 */
#include "core/themes.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Themes, ListHasTheTenThemesInOrderWithStyleOnlyOnTheLastFour) {
  const Json list = theme_list();
  // json_text writes compact text with sorted keys, so in the styled entries estilo comes after
  // accent and swatch after name.
  EXPECT_EQ(json_text(list),
            R"j([{"accent":"#6fe9df","id":"jungle","name":"Oskuna"},)j"
            R"j({"accent":"#34d399","id":"selva","name":"Selva"},)j"
            R"j({"accent":"#8fe8ff","id":"ice","name":"Gelo"},)j"
            R"j({"accent":"#f0b357","id":"amber","name":"Âmbar"},)j"
            R"j({"accent":"#9fb8ff","id":"night","name":"Noturno"},)j"
            R"j({"accent":"#ff6b6b","id":"predator","name":"Predador"},)j"
            R"j({"accent":"#e9d9b0","estilo":true,"id":"legado","name":"Legado","swatch":"radial-gradient(circle at 35% 30%, #f3e6c4, #b9a77f 55%, #5d5140)"},)j"
            R"j({"accent":"#f2a65a","estilo":true,"id":"prehistoria","name":"Pré-história","swatch":"repeating-linear-gradient(35deg, #7a4a2a 0 3px, #c4572e 3px 6px), #f2a65a"},)j"
            R"j({"accent":"#8fe388","estilo":true,"id":"mata","name":"Mata Atlântica","swatch":"radial-gradient(circle at 30% 30%, #8fe388, #2f9e5b 50%, #0b2a16)"},)j"
            R"j({"accent":"#ece4cf","estilo":true,"id":"ossos","name":"Ossos","swatch":"radial-gradient(circle at 50% 40%, #f7f2e4, #b8ab8a 45%, #0a0a0a 70%)"}])j");
}

TEST(Themes, EveryThemeHasTheFourteenKeysAndItsAccent) {
  for (const Json& info : theme_list()) {
    const Json vars = theme_vars(info["id"].get<std::string>());
    EXPECT_EQ(vars.size(), 14u);
    EXPECT_EQ(vars["--accent"], info["accent"]);
    const bool styled = info.contains("estilo");
    // --estilo holds the theme's own id when styled and is empty otherwise.
    EXPECT_EQ(vars["--estilo"], styled ? info["id"] : Json(""));
    int empty = 0;
    for (const auto& [key, value] : vars.items()) empty += value == "";
    // For night, the nine empty ones are --estilo, --font, --mapbg, --mapfx, --muted, --radius,
    // --ringin, --tex and --track.
    EXPECT_EQ(empty, styled ? 0 : 9) << info["id"];
  }
}

TEST(Themes, PlainAndStyledVariablesAreExact) {
  // Compact sorted text shows every variable, the empty ones included.
  EXPECT_EQ(json_text(theme_vars("night")),
            R"j({"--accent":"#9fb8ff","--accent2":"#6d8cff","--bg":"rgba(6,9,18,.84)",)j"
            R"j("--border":"rgba(159,184,255,.30)","--estilo":"","--font":"","--mapbg":"","--mapfx":"",)j"
            R"j("--muted":"","--radius":"","--ringin":"","--tex":"","--track":"","--txt":"#eaf0ff"})j");
  EXPECT_EQ(json_text(theme_vars("legado")),
            R"j({"--accent":"#e9d9b0","--accent2":"#b98f4e","--bg":"rgba(48,38,26,.90)",)j"
            R"j("--border":"rgba(214,200,168,.85)","--estilo":"legado",)j"
            R"j("--font":"\"Palatino Linotype\",\"Book Antiqua\",Georgia,serif","--mapbg":"#2b2318",)j"
            R"j("--mapfx":"sepia(.55) saturate(.75) contrast(1.05) brightness(.95)","--muted":"#cbbd9c",)j"
            R"j("--radius":"6px","--ringin":"inset 0 0 26px rgba(30,20,8,.7)",)j"
            R"j("--tex":"radial-gradient(120% 90% at 30% 20%, rgba(255,240,205,.10), transparent 60%), )j"
            R"j(repeating-linear-gradient(115deg, rgba(255,255,255,.025) 0 2px, transparent 2px 6px), )j"
            R"j(linear-gradient(180deg, rgba(90,70,45,.35), rgba(30,22,14,.35))",)j"
            R"j("--track":"rgba(20,14,8,.55)","--txt":"#f6edd6"})j");
  const Json mata = theme_vars("mata");
  // Styled themes also differ in radius, font and map filter, not only in colour.
  EXPECT_EQ(mata["--radius"], "16px");
  EXPECT_EQ(mata["--font"], "\"Segoe UI\",system-ui,sans-serif");
  EXPECT_EQ(theme_vars("prehistoria")["--font"], "'Dino',\"Trebuchet MS\",sans-serif");
  EXPECT_EQ(theme_vars("ossos")["--mapfx"], "grayscale(.75) contrast(1.15) brightness(.9)");
}

TEST(Themes, UnknownIdsGiveJungle) {
  for (const char* id : {"Ice", "", "lava", "jungle ", "jungle"}) {
    // Lookup is exact and case-sensitive, so a wrong case, an empty id, an unknown id and a
    // trailing space all give jungle; jungle itself is the trivial case.
    EXPECT_EQ(theme_vars(id), theme_vars("jungle")) << id;
  }
  // A value from the jungle table pins which theme the fallback is.
  EXPECT_EQ(theme_vars("jungle")["--bg"], "rgba(6,12,20,.84)");
}

}  // namespace
