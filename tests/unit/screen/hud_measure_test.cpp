// Finding and measuring the status HUD on drawn game frames: the search at
// the usual resolutions, the outline score's thresholds, the icon states,
// the UI colour check and the calibration curves.

#include <gtest/gtest.h>

#include <cmath>

#include "hud_picture.hpp"
#include "live/screen/hud_measure.hpp"
#include "scene_capture.hpp"

namespace {

using game_scene::Frame;
using game_scene::HudLook;
using live::IconState;

TEST(LocateHud, FindsScaleAndAnchorAtTheUsualResolutions) {
  struct Case {
    int width, height;
  };
  // At each size the HUD is drawn with levels 0.6, 0.4 and 0.8; the scale must be height / 1080
  // within 0.5 % (720 gives 0.667), the anchor the window's bottom right corner, and the score at
  // least 0.75.
  for (const Case c : {Case{1280, 720}, Case{1920, 1080}, Case{2560, 1440}, Case{3840, 2160}}) {
    screen_test::SceneScreen screen(game_scene::game_frame_with_hud(c.width, c.height, 0.6f, 0.4f, 0.8f));
    // The rectangle is the game window in screen coordinates; capture_box lets the search take its
    // captures from the drawn scene.
    const auto place = live::locate_hud({0, 0, c.width, c.height}, screen.capture_box());
    ASSERT_TRUE(place) << c.height;
    const float want = static_cast<float>(c.height) / 1080.0f;
    EXPECT_NEAR(place->scale, want, want * 0.005f) << c.height;
    EXPECT_NEAR(place->anchor_x, static_cast<float>(c.width), 1.0f) << c.height;
    EXPECT_NEAR(place->anchor_y, static_cast<float>(c.height), 1.0f) << c.height;
    EXPECT_GE(place->score, 0.75f) << c.height;
  }
}

TEST(LocateHud, WindowElsewhereOnTheScreenAndNoHud) {
  // A 1080p game window at (300, 200) on a larger screen.
  screen_test::SceneScreen screen(game_scene::game_frame_with_hud(1920, 1080, 1, 1, 1), 300, 200);
  const auto place = live::locate_hud({300, 200, 1920, 1080}, screen.capture_box());
  ASSERT_TRUE(place);
  EXPECT_NEAR(place->anchor_x, 2220.0f, 1.0f);
  EXPECT_NEAR(place->anchor_y, 1280.0f, 1.0f);
  // Only the first 47 characters are compared, up to the anchor's coordinates.
  EXPECT_EQ(live::hud_found_line(*place, {300, 200, 1920, 1080}).substr(0, 47),
            "HUD achado: escala 1.000 ancora (2220,1280) not");

  Frame world(1920, 1080);
  game_scene::draw_game_world(world);
  screen_test::SceneScreen empty(world);
  EXPECT_FALSE(live::locate_hud({0, 0, 1920, 1080}, empty.capture_box())) << "no HUD: score below 0.5";
  // With fail set every capture fails, and the search gives nothing rather than a guess.
  empty.fail = true;
  EXPECT_FALSE(live::locate_hud({0, 0, 1920, 1080}, empty.capture_box())) << "no capture";
}

TEST(HudEdgeScore, CountsDifferencesAbove45AndNeedsAtLeast160Pairs) {
  // Every first point of brightness 146 over partners of 100 (46 darker) or 101 (45).
  for (const auto& [partner, want] : {std::pair{100, 1.0f}, std::pair{101, 0.0f}}) {
    // The partners are painted first and the first points over them, so a pixel that is both keeps
    // the brighter first-point colour; a gap of 46 scores 1 and a gap of 45 scores 0, so only
    // differences strictly above 45 count.
    Frame frame(1920, 1080);
    for (const auto& p : live::hud_edge_pairs()) {
      frame.set(p.x2, p.y2, {static_cast<std::uint8_t>(partner), 20, 20});
    }
    for (const auto& p : live::hud_edge_pairs()) frame.set(p.x1, p.y1, {30, 146, 30});
    EXPECT_FLOAT_EQ(live::hud_edge_score(frame.pixels(), 1.0f, 1920.0f, 1080.0f), want) << partner;
  }
  // Fewer than 160 pairs inside the capture score 0 whatever they show.
  screen_test::SceneScreen screen(game_scene::game_frame_with_hud(1920, 1080, 1, 1, 1));
  // The box covers x 1700..1809 and y 780..1079; the asserts below make sure it holds some pairs
  // but fewer than 160, so the zero score comes from the count rule and not from an empty capture.
  const live::ScreenBox left_part{1700, 780, 110, 300};  // the left outline only
  int inside = 0;
  for (const auto& p : live::hud_edge_pairs()) {
    auto in = [&](int x, int y) { return x >= 1700 && x < 1810 && y >= 780 && y < 1080; };
    if (in(p.x1, p.y1) && in(p.x2, p.y2)) ++inside;
  }
  ASSERT_GT(inside, 20);
  ASSERT_LT(inside, 160);
  const auto part = screen.capture(left_part);
  ASSERT_TRUE(part);
  EXPECT_EQ(live::hud_edge_score(*part, 1.0f, 1920.0f, 1080.0f), 0.0f);
  // The full HUD region of the same frame scores above 0.9.
  const auto whole = screen.capture(live::hud_region(1.0f, 1920.0f, 1080.0f));
  EXPECT_GT(live::hud_edge_score(*whole, 1.0f, 1920.0f, 1080.0f), 0.9f);
}

TEST(HudRegion, ReachesPastTheAnchor) {
  // At scale 1 on 1920 × 1080 the region spans x 1678..1921 and y 778..1016: x + width = 1922 lies
  // two columns past the anchor at 1920, while the bottom stays above 1080.
  const auto r = live::hud_region(1.0f, 1920.0f, 1080.0f);
  EXPECT_EQ(r.x, 1678);
  EXPECT_EQ(r.y, 778);
  EXPECT_EQ(r.width, 244);
  EXPECT_EQ(r.height, 239);
}

// One icon drawn by hand: `filled` rows (counted from the top) white.
Frame icon_frame(const live::StatIcon& icon, const std::function<game_scene::Rgb(std::size_t row)>& colour) {
  // Starts from a black frame and paints each of the icon's runs in row i with colour(i), leaving
  // everything else untouched.
  Frame frame(1920, 1080);
  for (std::size_t i = 0; i < icon.rows.size(); ++i) {
    for (const auto& run : icon.rows[i].runs) {
      for (int x = run.x0; x <= run.x1; ++x) frame.set(x, icon.rows[i].y, colour(i));
    }
  }
  return frame;
}

TEST(MeasureIcon, StatesFromTheFillScan) {
  const auto& icon = live::stat_icons()[live::thirst_icon];
  const game_scene::Rgb white{240, 240, 240}, grey{70, 70, 70}, red{220, 40, 40};
  const std::size_t last = icon.rows.size() - 1;
  struct Case {
    const char* name;
    std::function<game_scene::Rgb(std::size_t)> colour;
    IconState state;
  };
  // Full while the topmost filled row is at most the third; a gap of two grey rows (last − 3 and
  // last − 2) keeps the fill partial, but three grey rows at the bottom read empty.
  const std::vector<Case> cases = {
      {"all filled", [&](std::size_t) { return white; }, IconState::full},
      {"top filled row is the third", [&](std::size_t i) { return i >= 2 ? white : grey; }, IconState::full},
      {"top filled row is the fourth", [&](std::size_t i) { return i >= 3 ? white : grey; }, IconState::partial},
      {"two empty rows bridged", [&](std::size_t i) { return i >= 10 && (i < last - 3 || i > last - 2) ? white : grey; },
       IconState::partial},
      {"three empty bottom rows", [&](std::size_t i) { return i + 3 <= last ? white : grey; }, IconState::empty},
      {"nothing filled", [&](std::size_t) { return grey; }, IconState::empty},
      {"red", [&](std::size_t) { return red; }, IconState::red},
  };
  for (const auto& c : cases) {
    const Frame frame = icon_frame(icon, c.colour);
    const auto m = live::measure_icon(icon, frame.pixels(), 1.0f, 1920.0f, 1080.0f, true);
    ASSERT_TRUE(m) << c.name;
    EXPECT_EQ(m->first, c.state) << c.name;
  }
  // Full reads the third row's level; empty the last row's.
  const Frame full = icon_frame(icon, [&](std::size_t) { return white; });
  // The raw level for a full icon is (bottom_level − row 2's y) / (bottom_level − top_level),
  // passed through thirst's calibration curve.
  const float raw_full = (icon.bottom_level - static_cast<float>(icon.rows[2].y)) / (icon.bottom_level - icon.top_level);
  EXPECT_FLOAT_EQ(live::measure_icon(icon, full.pixels(), 1, 1920, 1080, true)->second,
                  live::calibrate_level("thirst", raw_full));
  // Red beyond 12 % of the pixels, whatever the fill: the bottom rows red, the rest white.
  const Frame mostly_white = icon_frame(icon, [&](std::size_t i) { return i > last - 12 ? red : white; });
  EXPECT_EQ(live::measure_icon(icon, mostly_white.pixels(), 1, 1920, 1080, true)->first, IconState::red);
}

TEST(MeasureIcon, NothingWhenPartOfTheIconIsOffTheCapture) {
  screen_test::SceneScreen screen(game_scene::game_frame_with_hud(1920, 1080, 0.5f, 0.5f, 0.5f));
  // The capture spans x 1700..1849, so thirst is cut off while hunger lies wholly inside it.
  const auto cut = screen.capture({1700, 800, 150, 200});  // the thirst icon reaches x 1857
  ASSERT_TRUE(cut);
  EXPECT_FALSE(live::measure_icon(live::stat_icons()[live::thirst_icon], *cut, 1, 1920, 1080, true));
  EXPECT_TRUE(live::measure_icon(live::stat_icons()[live::hunger_icon], *cut, 1, 1920, 1080, true));
}

TEST(MeasureIcon, YellowFillCountsOnlyWhileSwitchedOn) {
  const auto& icon = live::stat_icons()[live::hunger_icon];
  const Frame yellow = icon_frame(icon, [](std::size_t) { return game_scene::Rgb{230, 220, 120}; });
  // The same yellow fill reads full when the last argument is true and empty when it is false.
  EXPECT_EQ(live::measure_icon(icon, yellow.pixels(), 1, 1920, 1080, true)->first, IconState::full);
  EXPECT_EQ(live::measure_icon(icon, yellow.pixels(), 1, 1920, 1080, false)->first, IconState::empty);
}

TEST(MeasureIcon, DrawnLevelsReadBackAtEveryResolution) {
  for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{1920, 1080}, std::pair{2560, 1440}}) {
    for (const float v : {0.15f, 0.4f, 0.6f, 0.8f}) {
      // All three icons are drawn at the same level v and must each read partial within 0.03 of v,
      // with the scale taken as height / 1080.
      const Frame frame = game_scene::game_frame_with_hud(w, h, v, v, v);
      const float s = static_cast<float>(h) / 1080.0f;
      for (std::size_t i = 0; i < 3; ++i) {
        const auto m = live::measure_icon(live::stat_icons()[i], frame.pixels(), s, static_cast<float>(w),
                                          static_cast<float>(h), true);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->first, IconState::partial) << h << " " << v << " " << i;
        EXPECT_NEAR(m->second, v, 0.03f) << h << " " << v << " " << i;
      }
    }
  }
}

TEST(CheckUiColour, YellowishThemesSwitchYellowFillOff) {
  struct Case {
    game_scene::Rgb outline;
    bool yellow_on;
    const char* line;
  };
  // The outline (151, 131, 70) counts as yellowish, so yellow fill is switched off and the log
  // line says so; the other two outlines keep it on and log only the colour.
  for (const Case& c : {Case{{151, 131, 70}, false, "cor da UI (151, 131, 70) (amarelada: enchimento amarelo desligado)"},
                        Case{{150, 200, 20}, true, "cor da UI (150, 200, 20)"},
                        Case{{236, 236, 236}, true, "cor da UI (236, 236, 236)"}}) {
    Frame frame(1920, 1080);
    HudLook look;
    look.outline = c.outline;
    game_scene::draw_hud(frame, look);
    const auto colour = live::check_ui_colour(frame.pixels(), 1, 1920, 1080);
    ASSERT_TRUE(colour);
    EXPECT_EQ(colour->yellow_fill_on, c.yellow_on);
    EXPECT_EQ(colour->log_line, c.line);
  }
  Frame dark(1920, 1080);  // no outline at all: fewer than 20 pairs count
  EXPECT_FALSE(live::check_ui_colour(dark.pixels(), 1, 1920, 1080));
}

TEST(Calibration, CurvesAndTheirEnds) {
  struct Case {
    const char* icon;
    float raw, value;
  };
  // calibrate_level maps a raw level to a value per icon (stamina 0.95 → 0.894, growth 0.3
  // unchanged); level_for_value must map each value back to its raw level within 1e-5.
  for (const Case& c : {Case{"stamina", 0.95f, 0.894f}, Case{"stamina", 1.0f, 0.944f}, Case{"stamina", 0.037f, 0.0535f},
                        Case{"stamina", 0.502f, 0.492f}, Case{"hunger", 0.2f, 0.2025f}, Case{"hunger", 0.99f, 0.981f},
                        Case{"thirst", 0.025f, 0.0265f}, Case{"thirst", 0.65f, 0.641f}, Case{"growth", 0.3f, 0.3f}}) {
    EXPECT_NEAR(live::calibrate_level(c.icon, c.raw), c.value, 1e-5f) << c.icon << " " << c.raw;
    EXPECT_NEAR(live::level_for_value(c.icon, live::calibrate_level(c.icon, c.raw)), c.raw, 1e-5f) << c.icon;
  }
}

}  // namespace
