/*
 * Checks the tab bar detector in the order the code uses its parts: the geometry of the probe and
 * three strips for a client size and button width, the split of each strip into line rows and dark
 * rows, the colour taken from the probe, the share of columns that show a line, and the judge that
 * joins them. Small BGRX images are built by the Image helper, with the fourth byte of each pixel
 * left zero. probe and strip_with draw the probe and the strips at chosen shares.
 */
#include "live/screen/tab_bar.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using live::Rgb;
using live::ScreenBox;
using live::ScreenPixels;

struct Image {
  std::uint32_t width, height;
  std::vector<std::uint8_t> bytes;
  // Rgb{} is zero in every channel, so the default fill is black.
  Image(std::uint32_t w, std::uint32_t h, Rgb fill = {}) : width(w), height(h), bytes(std::size_t{w} * h * 4) {
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) set(x, y, fill);
  }
  void set(std::uint32_t x, std::uint32_t y, Rgb c) {
    // Four bytes per pixel: in a 10-wide image, pixel (2, 1) starts at byte (1 × 10 + 2) × 4 = 48.
    auto* p = bytes.data() + (std::size_t{y} * width + x) * 4;
    p[0] = c.b, p[1] = c.g, p[2] = c.r;
  }
  void row(std::uint32_t y, Rgb c) {
    for (std::uint32_t x = 0; x < width; ++x) set(x, y, c);
  }
  // The returned pixels come from bytes, so the Image must outlive them.
  ScreenPixels pixels() const { return {0, 0, width, height, bytes}; }
};

bool same(const ScreenBox& a, const ScreenBox& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

TEST(TabBarRects, GeometryAtCommonSizes) {
  struct Case {
    ScreenBox client;
    double u;
    ScreenBox probe, s1, s2, s3;
  } cases[] = {
      {{0, 0, 1920, 1080}, 260, {78, 998, 13, 48}, {620, 989, 560, 13}, {620, 1043, 560, 13}, {620, 0, 560, 13}},
      {{0, 0, 1920, 1080}, 400, {78, 998, 13, 48}, {742, 989, 560, 13}, {742, 1043, 560, 13}, {742, 0, 560, 13}},
      // k = 2/3: the strip height is raised to 13.
      {{0, 0, 1280, 720}, 260, {52, 665, 9, 32}, {413, 659, 373, 13}, {413, 695, 373, 13}, {413, 0, 373, 13}},
      {{100, 50, 1920, 1080}, 260, {178, 1048, 13, 48}, {720, 1039, 560, 13}, {720, 1093, 560, 13}, {720, 50, 560, 13}},
      // Narrower than the offset: strips of one pixel.
      {{0, 0, 600, 1080}, 260, {78, 998, 13, 48}, {620, 989, 1, 13}, {620, 1043, 1, 13}, {620, 0, 1, 13}},
  };
  for (const auto& c : cases) {
    const auto r = live::tab_bar_rects(c.client, c.u);
    EXPECT_TRUE(same(r.probe, c.probe)) << c.client.width << " u " << c.u << " probe " << r.probe.x << "," << r.probe.y
                                        << " " << r.probe.width << "x" << r.probe.height;
    EXPECT_TRUE(same(r.s1, c.s1)) << c.client.width << " u " << c.u << " s1 " << r.s1.x << "," << r.s1.y << " "
                                  << r.s1.width;
    EXPECT_TRUE(same(r.s2, c.s2)) << c.client.width << " s2 " << r.s2.y;
    EXPECT_TRUE(same(r.s3, c.s3)) << c.client.width << " s3 " << r.s3.y;
  }
}

TEST(TabBarRects, HugeButtonWidthSaturatesInsteadOfOverflowing) {
  for (const double u : {1e300, 1e12, -1e300, std::numeric_limits<double>::infinity()}) {
    // The client x near the top of the 32-bit range makes any addition overflow unless saturated.
    const auto r = live::tab_bar_rects({2000000000, 0, 1920, 1080}, u);
    EXPECT_GE(r.s1.width, 1);
    EXPECT_GE(r.s1.x, 620) << u;  // never wraps to a negative place
  }
  // A page's absurd width makes the bar absent, never a wrapped rectangle.
  std::vector<ScreenBox> asked;
  // Each asked box is recorded, and every capture is uniformly bright at 200, so only the geometry
  // can make the bar absent.
  auto capture = [&](const ScreenBox& box) -> std::optional<ScreenPixels> {
    asked.push_back(box);
    static std::vector<std::uint8_t> bright(64 * 64 * 4, 200);
    return ScreenPixels{box.x, box.y, static_cast<std::uint32_t>(box.width), static_cast<std::uint32_t>(box.height),
                        std::span(bright).first(std::size_t(box.width) * box.height * 4)};
  };
  EXPECT_FALSE(live::scan_tab_bar({0, 0, 1920, 1080}, 1e300, capture));
}

std::string rows_text(const live::StripRows& r) {
  return std::to_string(r.line.first) + "-" + std::to_string(r.line.end) + "/" + std::to_string(r.dark.first) + "-" +
         std::to_string(r.dark.end);
}

TEST(StripRows, AtTheSmallestAndAScaledHeight) {
  // Read as line first-end / dark first-end: strip 0 has its line above its dark rows, strip 1 has
  // it below, and doubling the height to 26 doubles strip 2's rows.
  EXPECT_EQ(rows_text(live::strip_rows(0, 13)), "0-6/8-13");
  EXPECT_EQ(rows_text(live::strip_rows(1, 13)), "7-13/0-5");
  EXPECT_EQ(rows_text(live::strip_rows(2, 13)), "4-10/10-12");
  EXPECT_EQ(rows_text(live::strip_rows(2, 26)), "8-20/20-24");
}

TEST(ChannelMedian, UpperMiddleForEvenCounts) {
  const std::vector<Rgb> four{{3, 0, 0}, {1, 0, 0}, {2, 0, 0}, {4, 0, 0}};
  // Sorted reds 1, 2, 3, 4: the upper middle is 3.
  EXPECT_EQ(live::channel_median(four, 0), 3);
  const std::vector<Rgb> one{{0, 77, 0}};
  EXPECT_EQ(live::channel_median(one, 1), 77);
  std::vector<Rgb> many;
  for (int i = 0; i < 101; ++i) many.push_back({0, 0, static_cast<std::uint8_t>(200 - i)});
  // Blue runs from 200 down to 100 over 101 values; the middle one is 150.
  EXPECT_EQ(live::channel_median(many, 2), 150);
}

// A probe of 100 pixels, `bright` of them in `colour`, the rest black.
Image probe(int bright, Rgb colour, int odd = 0, Rgb odd_colour = {}) {
  Image img(10, 10);
  for (int i = 0; i < bright; ++i) img.set(i % 10, i / 10, i < odd ? odd_colour : colour);
  return img;
}

TEST(ProbeColour, BrightShareAndClosenessThresholds) {
  const Rgb c{200, 180, 60};
  // 69 bright pixels of 100 is too few; 70 is enough.
  EXPECT_FALSE(live::probe_colour(probe(69, c).pixels()));
  EXPECT_EQ(live::probe_colour(probe(70, c).pixels()), c);
  // (250, 180, 60) is 50 away from the medians and counts as close; 40 % of
  // those does not spoil the colour.
  EXPECT_EQ(live::probe_colour(probe(100, c, 40, {250, 180, 60}).pixels()), c);
  // (200, 180, 150) is 90 away and does not count: 41 of 100 such is too many.
  EXPECT_FALSE(live::probe_colour(probe(100, c, 41, {200, 180, 150}).pixels()));
  EXPECT_EQ(live::probe_colour(probe(100, c, 40, {200, 180, 150}).pixels()), c);
  // An empty image gives no colour.
  EXPECT_FALSE(live::probe_colour(Image(0, 0).pixels()));
}

TEST(BarLineFraction, LineMustStandAboveTheDarkRows) {
  const Rgb c{111, 233, 223};
  Image strip(10, 13, {20, 20, 20});
  // Line rows 0 to 5 in the colour over dark rows of grey 20, so every column counts.
  for (std::uint32_t y = 0; y < 6; ++y) strip.row(y, c);
  const auto rows = live::strip_rows(0, 13);
  EXPECT_DOUBLE_EQ(live::bar_line_fraction(strip.bytes, 10, 13, c, rows.line, rows.dark), 1.0);
  // Dark rows of brightness 200 - 40 against a line of brightness 200 fail.
  Image close(10, 13, {160, 160, 160});
  for (std::uint32_t y = 0; y < 6; ++y) close.row(y, {200, 180, 60});
  EXPECT_DOUBLE_EQ(live::bar_line_fraction(close.bytes, 10, 13, {200, 180, 60}, rows.line, rows.dark), 0.0);
  // Three columns of ten lose their line.
  for (std::uint32_t y = 0; y < 6; ++y) {
    for (std::uint32_t x = 0; x < 3; ++x) strip.set(x, y, {20, 20, 20});
  }
  EXPECT_DOUBLE_EQ(live::bar_line_fraction(strip.bytes, 10, 13, c, rows.line, rows.dark), 0.7);
  // Bad ranges and short buffers give 0.
  EXPECT_EQ(live::bar_line_fraction(strip.bytes, 10, 13, c, {5, 5}, rows.dark), 0.0);
  EXPECT_EQ(live::bar_line_fraction(strip.bytes, 10, 13, c, rows.line, {0, 14}), 0.0);
  EXPECT_EQ(live::bar_line_fraction(std::span(strip.bytes).first(100), 10, 13, c, rows.line, rows.dark), 0.0);
}

// Strips whose line fractions are the given shares.
Image strip_with(int strip, double share, Rgb c) {
  Image img(100, 13, {10, 10, 10});
  const auto rows = live::strip_rows(strip, 13);
  // Rounds to whole columns: a share of 0.79 lights 79 of the 100 columns even if 0.79 × 100 falls
  // just under 79.
  const auto lit = static_cast<std::uint32_t>(share * 100 + 0.5);
  for (std::uint32_t y = rows.line.first; y < rows.line.end; ++y)
    for (std::uint32_t x = 0; x < lit; ++x) img.set(x, y, c);
  return img;
}

// 0.8 passes and 0.79 fails, so the threshold is 80 % on each strip.
TEST(JudgeTabBar, EveryStripNeedsEightyPercent) {
  const Rgb c{111, 233, 223};
  const Image p = probe(100, c);
  const Image good0 = strip_with(0, 0.9, c), good1 = strip_with(1, 0.9, c), good2 = strip_with(2, 0.8, c);
  EXPECT_EQ(live::judge_tab_bar(p.pixels(), good0.pixels(), good1.pixels(), good2.pixels()), c);
  const Image short2 = strip_with(2, 0.79, c);
  EXPECT_FALSE(live::judge_tab_bar(p.pixels(), good0.pixels(), good1.pixels(), short2.pixels()));
}

}  // namespace
