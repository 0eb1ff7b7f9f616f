// The readers on drawn map-screen frames, as game-scene draws them for the
// fake game.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <thread>

#include "map_picture.hpp"
#include "live/screen/map_text_image.hpp"
#include "live/screen/map_text_reader.hpp"
#include "live/screen/tab_bar.hpp"
#include "scene_capture.hpp"

namespace {

std::size_t process_threads() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

bool has_pair(const std::vector<TabPositionCandidate>& pairs, double x, double y) {
  for (const auto& p : pairs) {
    if (std::abs(p.first - x) < 1e-6 && std::abs(p.second - y) < 1e-6) return true;
  }
  return false;
}

TEST(GameCoordinateText, GroupedWithOneDecimal) {
  EXPECT_EQ(game_scene::game_coordinate_text(123456.7), "123,456.7");
  EXPECT_EQ(game_scene::game_coordinate_text(-98765.44), "-98,765.4");
  EXPECT_EQ(game_scene::game_coordinate_text(12.0), "12.0");
  EXPECT_EQ(game_scene::game_coordinate_text(1000), "1,000.0");
}

TEST(MapScene, TabBarFoundAtCommonSizesAndNotOnAPlainFrame) {
  for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{1280, 720}, std::pair{2560, 1440}}) {
    screen_test::SceneScreen screen(game_scene::map_screen_frame(w, h, 1000, 2000), 50, 30);
    const auto colour = live::scan_tab_bar({50, 30, w, h}, 260, screen.capture_box());
    ASSERT_TRUE(colour) << w << "x" << h;
    EXPECT_EQ(*colour, (live::Rgb{0x6f, 0xe9, 0xdf}));
  }
  game_scene::Frame plain(1920, 1080);
  plain.fill(0, 0, 1919, 1079, {0x6f, 0xe9, 0xdf});
  screen_test::SceneScreen flat(std::move(plain));
  EXPECT_FALSE(live::scan_tab_bar({0, 0, 1920, 1080}, 260, flat.capture_box()));
}

TEST(MapScene, PrintedCoordinatesAreRead) {
  auto recogniser = live::make_tesseract_recogniser(std::nullopt, 30000);  // a loaded test machine is slow
  ASSERT_TRUE(recogniser);
  screen_test::SceneScreen screen(game_scene::map_screen_frame(1920, 1080, 123456.7, -98765.4));
  const auto bands = live::map_text_bands({0, 0, 1920, 1080});
  ASSERT_EQ(bands.size(), 1u);
  const auto pixels = screen.capture(bands[0]);
  ASSERT_TRUE(pixels);
  const auto pairs = live::read_band(*recogniser, *pixels, 1.0);
  bool found = false;
  for (const auto& p : pairs) found |= std::abs(p.first - 123456.7) < 1e-6 && std::abs(p.second + 98765.4) < 1e-6;
  EXPECT_TRUE(found) << pairs.size() << " pairs";
}

// A recognition runs on the thread that asks for it: helper threads would
// spin beside it, doubling its CPU for no time gained. A thread that starts
// a team keeps its helpers until it ends, so they are still there to count
// once the pass is over.
TEST(MapScene, CoordinatesAreReadWithoutHelperThreads) {
  screen_test::SceneScreen screen(game_scene::map_screen_frame(1920, 1080, -4000.5, 3000.5));
  const auto pixels = screen.capture(live::map_text_bands({0, 0, 1920, 1080})[0]);
  ASSERT_TRUE(pixels);
  std::size_t before = 0, after = 0;
  std::vector<TabPositionCandidate> pairs;
  bool made = false;
  std::thread reading([&] {
    auto recogniser = live::make_tesseract_recogniser(std::nullopt, 30000);
    if (!recogniser) return;
    made = true;
    before = process_threads();
    pairs = live::read_band(*recogniser, *pixels, 1.0);
    after = process_threads();
  });
  reading.join();
  ASSERT_TRUE(made);
  EXPECT_TRUE(has_pair(pairs, -4000.5, 3000.5)) << pairs.size() << " pairs";
  EXPECT_EQ(after, before) << "the recognition started helper threads";
}

}  // namespace
