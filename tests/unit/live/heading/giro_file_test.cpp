/*
 * Checks how a gain-and-delay calibration is parsed from JSON text, loaded from a file and saved
 * back. The parse cases treat k and l as one group and tau, lm and anda as a second. A bad value
 * in the second group drops only that group to its defaults, while a bad first group drops
 * everything, even a good second group. A missing file, no path or JSON nested too deep all load
 * as the defaults. Saving is checked for its exact text and for leaving no stray file behind.
 */
#include "live/heading/giro_file.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace {

// k, l, tau, lm, standing calibrated, moving good.
GiroCalibration cal(double k, double l, std::uint32_t tau, double lm, bool standing, bool moving) {
  return {k, l, tau, lm, standing, moving};
}
// A value-initialized calibration is what every rejected input must equal, so the cases compare
// against it instead of spelling out fields.
const GiroCalibration defaults{};

}  // namespace

TEST(GiroCalibration, TakesEachGroupOnlyWhenAllOfItIsAcceptable) {
  const struct {
    const char* text;
    GiroCalibration expected;
  } cases[] = {
      {R"({"k": 0.5, "l": 42})", cal(0.5, 40, 1, 90, true, false)},
      {R"({"k": 0.5, "l": 12.5})", cal(0.5, 15, 1, 90, true, false)},
      {R"({"k": 0.5, "l": 150})", cal(0.5, 150, 1, 90, true, false)},
      {R"({"k": 0.5, "l": 0})", cal(0.5, 0, 1, 90, true, false)},
      {R"({"k": 0.5, "l": 151})", defaults},
      {R"({"k": 0.5, "l": -1})", defaults},
      {R"({"k": -0.3, "l": 20})", cal(-0.3, 20, 1, 90, true, false)},
      {R"({"k": 0.00001, "l": 20})", defaults},
      {R"({"k": 10, "l": 20, "tau": 2, "lm": 300, "anda": true})", defaults},
      {R"({"k": "0.5", "l": 20})", defaults},
      {R"({"l": 20})", defaults},
      {R"({"k": 0.5, "l": 20, "tau": 2, "lm": 300, "anda": true})", cal(0.5, 20, 2, 300, true, true)},
      {R"({"k": 0.5, "l": 20, "tau": 0, "lm": 0, "anda": true})", cal(0.5, 20, 0, 0, true, true)},
      // Any number form is a number: a whole 2.0 is the filter index 2.
      {R"({"k": 0.5, "l": 20, "tau": 2.0, "lm": 300, "anda": true})", cal(0.5, 20, 2, 300, true, true)},
      {R"({"k": 0.5, "l": 20, "tau": 1.5, "lm": 300, "anda": true})", cal(0.5, 20, 1, 90, true, false)},
      {R"({"k": 0.5, "l": 20, "tau": 3, "lm": 300, "anda": true})", cal(0.5, 20, 1, 90, true, false)},
      {R"({"k": 0.5, "l": 20, "tau": 2, "lm": 301, "anda": true})", cal(0.5, 20, 1, 90, true, false)},
      {R"({"k": 0.5, "l": 20, "tau": 2, "lm": 300, "anda": false})", cal(0.5, 20, 1, 90, true, false)},
      {R"({"k": 0.5, "l": 20, "tau": 2, "lm": 300, "anda": 1})", cal(0.5, 20, 1, 90, true, false)},
      {R"({"k": 0.5, "l": 20, "tau": 2, "lm": 300})", cal(0.5, 20, 1, 90, true, false)},
      {R"([0.5, 20])", defaults},
      {R"({"k": 0.5, "l": 20)", defaults},
      {"", defaults},
  };
  // Accepted delays come back rounded to a step of 5 with halves going up (42 to 40, 12.5 to 15),
  // with 0 and 150 as the ends. When the second group is rejected, the result has tau 1, lm 90 and
  // the moving flag off; anda counts only as the boolean true.
  for (const auto& c : cases) EXPECT_EQ(giro_calibration_from_text(c.text), c.expected) << c.text;
  EXPECT_EQ(giro_calibration_from_text(std::nullopt), defaults);
}

TEST(GiroCalibration, ReadsTheFileAndFallsBackWhenItIsMissing) {
  TempDir dir;
  spit(dir / "giro.json", R"({"k":0.25,"l":37.5,"tau":1,"lm":120,"anda":true})");
  // 37.5 is read back as 40, the same rounding the text parse applies.
  EXPECT_EQ(load_giro_calibration(dir / "giro.json"), cal(0.25, 40, 1, 120, true, true));
  EXPECT_EQ(load_giro_calibration(dir / "missing.json"), defaults);
  EXPECT_EQ(load_giro_calibration(std::nullopt), defaults);
  // Nested beyond the JSON bound: no crash, the defaults.
  spit(dir / "giro.json", R"({"k":0.25,"x":)" + std::string(1'000'000, '[') + std::string(1'000'000, ']') + "}");
  EXPECT_EQ(load_giro_calibration(dir / "giro.json"), defaults);
}

TEST(GiroCalibration, SavesCompactTextThatLoadsBackAndLeavesNothingBehind) {
  TempDir dir;
  const auto path = dir / "data" / "giro.json";
  const GiroCalibration learned = cal(0.0425, 45, 2, 120, true, true);
  // The data folder does not exist yet in the fresh temporary directory, so this save must also
  // create it.
  ASSERT_TRUE(save_giro_calibration(path, learned));
  // Keys come out sorted and without spaces; l and lm are written as floating numbers (45.0) and
  // tau as a whole one.
  EXPECT_EQ(slurp(path), R"({"anda":true,"k":0.0425,"l":45.0,"lm":120.0,"tau":2})");
  EXPECT_EQ(load_giro_calibration(path), learned);
  ASSERT_TRUE(save_giro_calibration(path, cal(0.5, 0, 1, 90, true, false)));
  EXPECT_EQ(load_giro_calibration(path), cal(0.5, 0, 1, 90, true, false));

  // A folder in the file's place: a failure, and no temporary file left.
  const auto blocked = dir / "blocked" / "giro.json";
  fs::create_directories(blocked);
  EXPECT_FALSE(save_giro_calibration(blocked, learned));
  EXPECT_TRUE(fs::is_directory(blocked));
  // Each folder may hold only the file itself, so a temporary file left beside it by either write
  // would show up here.
  for (const auto& dirs : {dir / "data", dir / "blocked"}) {
    for (const auto& entry : fs::directory_iterator(dirs)) EXPECT_EQ(entry.path().filename(), "giro.json");
  }
}
