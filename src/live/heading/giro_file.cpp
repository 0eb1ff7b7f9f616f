/*
 * Reads and writes the heading calibration as giro.json text. Loading runs path, then read_file,
 * then giro_calibration_from_text, which checks each value and returns the defaults unless k and l
 * both pass their ranges. It takes tau and lm only when the standing part was already taken and
 * "anda" is true. Saving builds the text with giro_calibration_text and hands it to replace_file,
 * after creating the parent folders.
 */
#include "live/heading/giro_file.hpp"

#include <cmath>
#include <system_error>

#include "core/log.hpp"
#include "common/file_io.hpp"
#include "common/json.hpp"

namespace {

// A missing key gives nothing, and so does a present value that json_number turns down.
std::optional<double> number_member(const Json& object, const char* key) {
  return object.contains(key) ? json_number(object[key]) : std::nullopt;
}

}  // namespace

GiroCalibration giro_calibration_from_text(std::optional<std::string_view> text) {
  GiroCalibration calibration;
  const auto root = text ? json_parse(*text) : std::nullopt;
  if (!root || !root->is_object()) return calibration;

  const auto k = number_member(*root, "k");
  const auto l = number_member(*root, "l");
  // Either sign of gain is accepted; only its magnitude is bounded, strictly between 0.00001 and
  // 10.
  const bool k_ok = k && std::isfinite(*k) && std::abs(*k) > 0.00001 && std::abs(*k) < 10;
  // A NaN fails both comparisons, so it counts as not given.
  const bool l_ok = l && *l >= 0 && *l <= 150;
  if (!k_ok || !l_ok) return calibration;
  calibration.k = *k;
  // Snaps to the nearest multiple of 5 ms: 41 gives 8.2 + 0.5 = 8.7, floored to 8, so 40; 42.5
  // gives 9, so 45.
  calibration.l = std::floor(*l / 5 + 0.5) * 5;  // l is never negative, so halves go up
  calibration.standing_calibrated = true;

  // Any number form is accepted for tau, as long as it is a whole 0, 1 or 2.
  const auto tau = number_member(*root, "tau");
  const auto lm = number_member(*root, "lm");
  // A NaN fails all three equalities. Limiting tau to 0..2 keeps it a valid index into
  // giro_filter_ms, and it makes the cast below exact.
  const bool tau_ok = tau && (*tau == 0 || *tau == 1 || *tau == 2);
  const bool lm_ok = lm && *lm >= 0 && *lm <= 300;
  // Only a JSON boolean true counts; a number 1 or a string does not.
  const bool anda = root->contains("anda") && (*root)["anda"].is_boolean() && (*root)["anda"].get<bool>();
  // The standing part passed already, so a file with a bad k or l loses its tau and lm as well.
  if (tau_ok && lm_ok && anda) {
    calibration.tau = static_cast<std::uint32_t>(*tau);
    calibration.lm = *lm;
    calibration.moving_good = true;
  }
  return calibration;
}

GiroCalibration load_giro_calibration(const std::optional<std::filesystem::path>& path) {
  if (!path) return giro_calibration_from_text(std::nullopt);
  const auto text = read_file(*path);
  return giro_calibration_from_text(text ? std::optional<std::string_view>(*text) : std::nullopt);
}

// Nothing when the log folder is unknown or has no parent.
std::optional<std::filesystem::path> giro_file_path() {
  const auto logs = log_dir();
  if (!logs || !logs->has_parent_path()) return std::nullopt;
  return logs->parent_path() / "giro.json";
}

std::string giro_calibration_text(const GiroCalibration& calibration) {
  return json_text(Json{{"k", calibration.k},
                        {"l", calibration.l},
                        {"tau", calibration.tau},
                        {"lm", calibration.lm},
                        {"anda", calibration.moving_good}});
}

bool save_giro_calibration(const std::filesystem::path& path, const GiroCalibration& calibration) {
  // Errors from creating the folders are ignored, so only replace_file's result decides what is
  // returned.
  std::error_code ignored;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
  return replace_file(path, giro_calibration_text(calibration)) == ReplaceResult::replaced;
}
