#include "live/screen/map_text_image.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using live::ScreenBox;

std::string text(const std::vector<ScreenBox>& bands) {
  std::string out;
  for (const auto& b : bands)
    out += std::to_string(b.x) + ".." + std::to_string(b.x + b.width) + "@" + std::to_string(b.y) + "+" +
           std::to_string(b.height) + " ";
  return out;
}

TEST(MapTextBands, CentreAndLeftBandsClippedAndDeduplicated) {
  struct Case {
    ScreenBox client;
    std::string want;
  } cases[] = {
      {{0, 0, 1920, 1080}, "900..1400@105+95 "},
      {{0, 0, 2560, 1440}, "1200..1867@140+127 "},
      {{0, 0, 1280, 1024}, "583..1057@100+90 853..1280@100+90 "},
      {{0, 0, 320, 200}, "149..241@19+18 167..259@19+18 "},
      {{100, 50, 1920, 1080}, "1000..1500@155+95 "},
      {{0, 0, 100, 1080}, "0..100@105+95 "},  // clipped to the client
      {{0, 0, 60, 1080}, "0..60@105+95 "},
      {{0, 0, 40, 1080}, ""},  // nothing wider than 40 pixels
  };
  for (const auto& c : cases) EXPECT_EQ(text(live::map_text_bands(c.client)), c.want) << c.client.width;
}

TEST(GreyLevel, DarkToBlackBrightToWhite) {
  const std::pair<int, int> cases[] = {{0, 0}, {40, 0}, {41, 1}, {100, 85}, {219, 253}, {220, 255}, {255, 255}};
  for (const auto& [in, out] : cases) EXPECT_EQ(live::grey_level(static_cast<std::uint8_t>(in)), out) << in;
  // The brightest channel decides, whichever it is.
  const std::vector<std::uint8_t> bgrx{100, 0, 0, 0, 0, 0, 220, 0};
  EXPECT_EQ(live::grey_image(bgrx, 2, 1), (std::vector<std::uint8_t>{85, 255}));
}

TEST(Enlargement, SizesAtTheThreeScales) {
  const std::pair<double, live::ImageSize> at_k1[] = {{1.5, {750, 143}}, {2.0, {1000, 190}}, {2.5, {1250, 238}}};
  for (const auto& [s, size] : at_k1) {
    EXPECT_EQ(live::enlarged_size(live::enlargement(s, 1.0, 500), 500, 95), size) << s;
  }
  // The width cap: 2500 pixels at most.
  EXPECT_EQ(live::enlarged_size(live::enlargement(2.5, 0.1, 2000), 2000, 10).width, 2500u);
  EXPECT_EQ(live::enlarged_size(0.0001, 3, 3), (live::ImageSize{1, 1}));
}

TEST(ResampleGrey, BilinearWithHalfPixelCentres) {
  // Two pixels 0 and 200 doubled: edges keep their values, the middle blends.
  const std::vector<std::uint8_t> grey{0, 200};
  const auto out = live::resample_grey(grey, 2, 1, 2.0, {4, 1});
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0, 50, 150, 200}));
  // A uniform image stays uniform at any size (within the truncation of
  // single-precision blending).
  const std::vector<std::uint8_t> flat(6 * 4, 77);
  for (const auto v : live::resample_grey(flat, 6, 4, 2.5, {15, 10})) EXPECT_NEAR(v, 77, 1);
  // A short buffer gives black, not a read past the end.
  EXPECT_EQ(live::resample_grey(std::vector<std::uint8_t>{1}, 2, 2, 1.0, {2, 2}), std::vector<std::uint8_t>(4, 0));
}

}  // namespace
