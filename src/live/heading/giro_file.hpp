#pragma once
// The heading calibration kept in giro.json: read by the set-up before the
// heading threads start, written by the heading loop when it has learned
// something new. On reading, a value outside its range, of another type or
// missing counts as not given; the defaults are those of an uncalibrated
// model.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct GiroCalibration {
  double k = 0;       // gain, degrees per raw count
  double l = 0;       // delay of the standing model, ms (a multiple of 5)
  std::uint32_t tau = 1;  // filter index of the moving model
  double lm = 90;     // delay of the moving model, ms
  bool standing_calibrated = false;  // k and l were taken
  bool moving_good = false;          // tau and lm were taken, with "anda" true

  bool operator==(const GiroCalibration&) const = default;
};

// From the file's text; nothing (no file) gives the defaults.
GiroCalibration giro_calibration_from_text(std::optional<std::string_view> text);

// Reads the file at `path`; no path or an unreadable file gives the defaults.
GiroCalibration load_giro_calibration(const std::optional<std::filesystem::path>& path);

// giro.json beside the log folder, in the application identifier's folder.
std::optional<std::filesystem::path> giro_file_path();

// The file's compact text: {"anda","k","l","lm","tau"}.
std::string giro_calibration_text(const GiroCalibration& calibration);

// Replaces the file whole through a temporary file beside it, so a crash
// mid-write never leaves half a calibration; false when that failed.
bool save_giro_calibration(const std::filesystem::path& path, const GiroCalibration& calibration);
