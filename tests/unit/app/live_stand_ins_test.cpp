#include "app/setup/live_stand_ins.hpp"

#include <gtest/gtest.h>

TEST(OverlayPosition, SavedPlaceElseTheDefaultCornerLessTheMargins) {
  const live::MonitorRect monitor{100, 50, 1920, 1080, 1};
  const struct {
    const char* label;
    Json settings;
    live::Margins margins;
    double x, y;
  } cases[] = {
      {"minimap", Json::object(), {}, 100 + 1920 - 316, 60},
      {"coords", Json::object(), {}, 100 + 1920 - 316 - 276, 60},
      {"stats", Json::object(), {}, 110, 96},
      {"other", Json::object(), {}, 120, 70},
      {"stats", Json{{"layout", {{"stats", {{"x", 84.0}, {"y", 20}}}}}}, {}, 184, 70},
      {"stats", Json{{"layout", {{"stats", {{"x", 84.0}}}}}}, {}, 110, 96},  // no y: default corner
      {"stats", Json{{"layout", {{"stats", {{"x", "84"}, {"y", 20}}}}}}, {}, 110, 96},
      {"stats", Json::object(), {4, 6, 9, 9}, 106, 90},
  };
  for (const auto& c : cases) {
    const auto place = overlay_position(c.label, c.settings, monitor, c.margins);
    EXPECT_DOUBLE_EQ(place.x, c.x) << c.label << " " << c.settings.dump();
    EXPECT_DOUBLE_EQ(place.y, c.y) << c.label << " " << c.settings.dump();
  }
}

TEST(TabbtnClock, StartsAtOneAndNeverGoesBack) {
  const auto first = tabbtn_clock_ms();
  EXPECT_GE(first, 1u);
  EXPECT_GE(tabbtn_clock_ms(), first);
}
