// The table extraction from a screenshot, run on a drawn full HUD: it gives
// back the icons' rows and outline pairs that the frame confirms.

#include <gtest/gtest.h>

#include <sstream>

#include "extract.hpp"
#include "hud_picture.hpp"
#include "live/screen/hud_measure.hpp"

namespace {

TEST(HudTableExtract, RecoversTheIconsAndValidOutlinePairs) {
  const auto frame = game_scene::game_frame_with_hud(1920, 1080, 1, 1, 1);
  std::string error;
  // Gives the table text, or nothing with a reason written into error.
  const auto text = hud_tables::extract_hud_tables(frame.pixels(), error);
  ASSERT_TRUE(text) << error;

  std::istringstream lines(*text);
  std::string line;
  std::size_t horizontal = 0, vertical = 0, icon = 0, row = 0;
  bool rows_match = true;
  // Each line starts with a kind: a pair gives x1 y1 x2 y2, an icon line names the icon whose rows
  // follow, and a row gives y and then each run's x0 and x1.
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "pair") {
      int x1, y1, x2, y2;
      words >> x1 >> y1 >> x2 >> y2;
      (y1 == y2 ? horizontal : vertical) += 1;
      const auto a = frame.pixels().at(x1, y1), b = frame.pixels().at(x2, y2);
      // The first point must be brighter than its partner by more than 45, the same rule the edge
      // score counts by.
      EXPECT_GT(live::brightness(*a) - live::brightness(*b), 45) << line;
      EXPECT_TRUE(1725 <= x1 && x1 <= 1912 && 792 <= y1 && y1 <= 996) << line;
      const int d = std::abs(x2 - x1) + std::abs(y2 - y1);
      // Each pair's points lie 2 to 4 pixels apart, counted along x plus along y.
      EXPECT_TRUE(2 <= d && d <= 4) << line;
    } else if (kind == "icon") {
      std::string name;
      words >> name;
      // Names map to stat_icons indexes: stamina 0, hunger 1 and any other name 2; the row counter
      // restarts for each icon.
      icon = name == "stamina" ? 0 : name == "hunger" ? 1 : 2;
      row = 0;
    } else if (kind == "row") {
      const auto& want = live::stat_icons()[icon].rows[row++];
      int y;
      words >> y;
      std::vector<int> runs;
      for (int v; words >> v;) runs.push_back(v);
      std::vector<int> expected;
      for (const auto& r : want.runs) expected.insert(expected.end(), {r.x0, r.x1});
      // A single mismatch in a row's y or runs clears the flag for good.
      if (y != want.y || runs != expected) rows_match = false;
    }
  }
  EXPECT_EQ(horizontal, 195u);
  EXPECT_EQ(vertical, 125u);
  EXPECT_TRUE(rows_match) << "the icons' silhouettes come back row for row";

  // A 1280 × 720 frame gives nothing, and so does a blank 1920 × 1080 frame.
  game_scene::Frame small(1280, 720);
  EXPECT_FALSE(hud_tables::extract_hud_tables(small.pixels(), error));
  game_scene::Frame blank(1920, 1080);
  EXPECT_FALSE(hud_tables::extract_hud_tables(blank.pixels(), error)) << "no HUD in the picture";
}

}  // namespace
