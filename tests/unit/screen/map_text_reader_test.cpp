/*
 * Checks the map text reader's pacing, its reuse of results when the captured screen is unchanged,
 * its slower passes after finding nothing, its reaction to a missing recognition engine, and the
 * Tesseract-backed recogniser on a rendered band. A Desk holds the fake desktop state and hands
 * the reader ports, which are lambdas bound to the Desk. Each test can therefore change the state
 * between ticks and count captures, engine creations and recognitions. The fake recogniser returns
 * the same words at every scale, so each scale of a band reads the same text.
 */
#include "live/screen/map_text_reader.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace {

using live::ScreenBox;
using live::ScreenPixels;

// Says the same words for every image, in the image's pixels.
class FakeRecogniser final : public live::TextRecogniser {
 public:
  // calls points at the Desk's counter, so the count survives the recogniser being owned and
  // destroyed by the reader; the Desk must outlive it.
  explicit FakeRecogniser(std::vector<WordBox> band_words, int* calls) : words_(std::move(band_words)), calls_(calls) {}
  std::optional<std::vector<WordBox>> words(std::span<const std::uint8_t>, std::uint32_t width,
                                            std::uint32_t) override {
    // Counted once per call, so one band read at three scales adds three.
    ++*calls_;
    // The words are written in the pixels of a 500-wide band, and scaling by width / 500 keeps
    // them on the same text at any enlargement: a 1000-wide image moves x = 20 to 40.
    const float f = static_cast<float>(width) / 500.0f;  // bands are 500 wide at 1080p
    std::vector<WordBox> out = words_;
    for (auto& w : out) w.x *= f, w.y *= f, w.width *= f, w.height *= f;
    return out;
  }

 private:
  std::vector<WordBox> words_;
  int* calls_;
};

// Defaults describe a screen the reader may read: tab bar up, panel closed, a 1080p client, a
// working engine.
struct Desk {
  bool seen = true, panel = false;
  std::optional<ScreenBox> client = ScreenBox{0, 0, 1920, 1080};
  // Two words 24 pixels apart vertically, read as one coordinate pair.
  std::vector<WordBox> words{{"123,456.7", 20, 10, 120, 24}, {"-98,765.4", 20, 34, 120, 24}};
  bool engine = true;
  // capture fills every byte with this value, so changing it gives a screen with different pixels,
  // which the reader treats as new text.
  std::uint8_t shade = 30;  // every captured pixel's grey
  int engines = 0, recognitions = 0, captures = 0;
  std::vector<std::vector<TabPositionCandidate>> stored;
  std::vector<std::string> logs;
  // capture refills this member rather than a local, so the pixels it hands back stay alive with
  // the Desk.
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(500 * 95 * 4, 30);

  // Every port captures this, so the Desk must stay in place while the ports are in use.
  live::MapTextPorts ports() {
    live::MapTextPorts p;
    p.tab_bar_seen = [this] { return seen; };
    p.panel_open = [this] { return panel; };
    p.game_client_rect = [this] { return client; };
    p.capture = [this](const ScreenBox& box) -> std::optional<ScreenPixels> {
      ++captures;
      pixels.assign(std::size_t(box.width) * box.height * 4, shade);
      return ScreenPixels{box.x, box.y, std::uint32_t(box.width), std::uint32_t(box.height), pixels};
    };
    // Attempts are counted before the null check, so a failed attempt is still seen by the tests.
    p.make_recogniser = [this]() -> std::unique_ptr<live::TextRecogniser> {
      ++engines;
      if (!engine) return nullptr;
      return std::make_unique<FakeRecogniser>(words, &recognitions);
    };
    p.store = [this](std::vector<TabPositionCandidate> pairs) { stored.push_back(std::move(pairs)); };
    p.log = [this](std::string_view line) { logs.emplace_back(line); };
    return p;
  }
};

// The reader starts at time 100, so its first tick reads at once; 0.75 s later is too soon, and a
// full second later reads again.
TEST(MapTextReader, FirstEligibleTickReadsAtOnceThenOnceASecond) {
  Desk desk;
  live::MapTextReader reader(100.0);
  const auto ports = desk.ports();
  reader.tick(ports, 100.0);
  ASSERT_EQ(desk.stored.size(), 1u);
  ASSERT_FALSE(desk.stored[0].empty());
  EXPECT_NEAR(desk.stored[0][0].first, 123456.7, 1e-6);
  EXPECT_NEAR(desk.stored[0][0].second, -98765.4, 1e-6);
  EXPECT_EQ(desk.recognitions, 3);  // three scales of one band
  reader.tick(ports, 100.75);
  EXPECT_EQ(desk.stored.size(), 1u);
  reader.tick(ports, 101.0);
  EXPECT_EQ(desk.stored.size(), 2u);
  EXPECT_EQ(desk.engines, 1);  // made once
}

TEST(MapTextReader, TheSameScreenIsNotRecognisedAgainButStillGivesItsPairs) {
  Desk desk;
  live::MapTextReader reader(0.0);
  const auto ports = desk.ports();
  reader.tick(ports, 0.0);
  reader.tick(ports, 1.0);
  EXPECT_EQ(desk.recognitions, 3) << "one band, three scales, once";
  ASSERT_EQ(desk.stored.size(), 2u);
  ASSERT_EQ(desk.stored[1].size(), desk.stored[0].size());
  EXPECT_EQ(desk.stored[1][0].first, desk.stored[0][0].first);
  EXPECT_EQ(desk.stored[1][0].second, desk.stored[0][0].second);
  desk.shade = 200;  // the player moved: other text
  reader.tick(ports, 2.0);
  EXPECT_EQ(desk.recognitions, 6);
  desk.shade = 30;
  desk.client = ScreenBox{0, 0, 1280, 720};  // another size: other bands
  reader.tick(ports, 3.0);
  EXPECT_EQ(desk.recognitions, 9);

  desk.words.clear();  // a screen without coordinates is not read again either
  live::MapTextReader empty(0.0);
  const int before = desk.recognitions;
  for (double t : {0.0, 1.0, 2.0}) empty.tick(ports, t);
  EXPECT_EQ(desk.recognitions - before, 3) << "three scales, once";
  // Each tick still counts as an empty pass even though the unchanged screen is not recognised
  // again.
  EXPECT_EQ(empty.empty_passes(), 3u);
}

// After five empty passes one second apart, the last at t = 4, a pass 2 s later is skipped and one
// 3 s later runs.
TEST(MapTextReader, EmptyPassesSlowDownAndPanelOrAbsentGameChangeNothing) {
  Desk desk;
  desk.words.clear();
  live::MapTextReader reader(0.0);
  const auto ports = desk.ports();
  double t = 0;
  for (int i = 0; i < 5; ++i, t += 1) reader.tick(ports, t);
  EXPECT_EQ(reader.empty_passes(), 5u);
  const int captures = desk.captures;
  reader.tick(ports, t + 1);  // 2 s after the last pass: too soon now
  EXPECT_EQ(desk.captures, captures);
  reader.tick(ports, t + 2);
  EXPECT_GT(desk.captures, captures);
  EXPECT_EQ(reader.empty_passes(), 6u);
  // With the panel open nothing runs and nothing counts.
  desk.panel = true;
  for (int i = 0; i < 40; ++i) reader.tick(ports, t + 10 + i);
  EXPECT_EQ(reader.empty_passes(), 6u);
  // The tab bar gone resets the count.
  desk.panel = false;
  desk.seen = false;
  reader.tick(ports, t + 60);
  EXPECT_EQ(reader.empty_passes(), 0u);
  // A small client counts as empty; an absent one does not count.
  desk.seen = true;
  // 319 is one pixel under the 320-wide client the band geometry still handles, so the pass runs,
  // finds nothing and counts.
  desk.client = ScreenBox{0, 0, 319, 1080};
  reader.tick(ports, t + 70);
  EXPECT_EQ(reader.empty_passes(), 1u);
  desk.client.reset();
  reader.tick(ports, t + 80);
  EXPECT_EQ(reader.empty_passes(), 1u);
}

// Ticks 2 s apart: exactly one engine attempt and one log line, and no capture at all.
TEST(MapTextReader, NoEngineLogsOnceAndGivesUp) {
  Desk desk;
  desk.engine = false;
  live::MapTextReader reader(0.0);
  const auto ports = desk.ports();
  for (int i = 0; i < 5; ++i) reader.tick(ports, i * 2.0);
  EXPECT_EQ(desk.logs, std::vector<std::string>{"conferencia de posicao indisponivel neste Windows"});
  EXPECT_EQ(desk.engines, 1);
  EXPECT_EQ(desk.captures, 0);
  EXPECT_TRUE(reader.gave_up());
}

// The real recogniser on an image drawn in the game's style: light digits on
// a dark band, the two coordinates one above the other.
TEST(TesseractRecogniser, ReadsTheCoordinatesOfARenderedBand) {
  // The test depends on ImageMagick's convert on the shell path, found with command -v.
  if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick missing";
  TempDir dir;
  const auto ppm = dir.path() / "band.ppm";
  const std::string command =
      "convert -size 500x95 xc:'#141a1c' -font DejaVu-Sans -pointsize 19 -fill '#e8ecea' "
      "-annotate +70+38 '123,456.7' -annotate +70+62 '-98,765.4' -depth 8 '" + ppm.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(ppm, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  // Skips the single whitespace byte between the PPM header and the binary pixels.
  in.get();
  std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3);
  in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
  std::vector<std::uint8_t> bgrx(std::size_t(w) * h * 4);
  for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
    // PPM is RGB, and the reader takes BGRX, so red and blue swap; the fourth byte stays zero.
    bgrx[i * 4] = rgb[i * 3 + 2], bgrx[i * 4 + 1] = rgb[i * 3 + 1], bgrx[i * 4 + 2] = rgb[i * 3];
  }
  auto recogniser = live::make_tesseract_recogniser(std::nullopt, 30000);  // a loaded test machine is slow
  ASSERT_TRUE(recogniser);
  const auto pairs = live::read_band(*recogniser, ScreenPixels{0, 0, std::uint32_t(w), std::uint32_t(h), bgrx}, 1.0);
  bool found = false;
  // read_band may return several pairs, so any one match passes.
  for (const auto& p : pairs) found |= std::abs(p.first - 123456.7) < 1e-6 && std::abs(p.second + 98765.4) < 1e-6;
  EXPECT_TRUE(found) << pairs.size() << " pairs";
}

TEST(TesseractRecogniser, EmptyDataFolderMakesNoEngine) {
  TempDir dir;
  EXPECT_FALSE(live::make_tesseract_recogniser(dir.path()));
}

}  // namespace
