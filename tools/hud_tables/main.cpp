// hud-tables-from-screenshot SCREENSHOT.ppm OUT.txt
//
// Writes the status HUD's tables (the form of src/live/screen/hud_tables.txt)
// from a 1920 × 1080 screenshot of the game in binary PPM (P6) with the
// status icons full and the white theme; copy the result over hud_tables.txt
// and rebuild. (ImageMagick turns a PNG into PPM: convert shot.png shot.ppm.)

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "extract.hpp"

namespace {

// P6 with maxval 255 into blue, green, red, fourth byte.
bool read_ppm(const std::string& path, std::vector<std::uint8_t>& bgrx, int& width, int& height) {
  std::ifstream file(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  file >> magic >> width >> height >> maxval;
  if (!file || magic != "P6" || maxval != 255 || width <= 0 || height <= 0 || width > 16384 || height > 16384)
    return false;
  file.get();
  std::vector<char> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  if (!file.read(rgb.data(), static_cast<std::streamsize>(rgb.size()))) return false;
  bgrx.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
  for (std::size_t i = 0, j = 0; i < rgb.size(); i += 3, j += 4) {
    bgrx[j] = static_cast<std::uint8_t>(rgb[i + 2]);
    bgrx[j + 1] = static_cast<std::uint8_t>(rgb[i + 1]);
    bgrx[j + 2] = static_cast<std::uint8_t>(rgb[i]);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: hud-tables-from-screenshot SCREENSHOT.ppm OUT.txt\n";
    return 2;
  }
  std::vector<std::uint8_t> bgrx;
  int width = 0, height = 0;
  if (!read_ppm(argv[1], bgrx, width, height)) {
    std::cerr << "hud-tables-from-screenshot: " << argv[1] << " is no binary PPM (P6, maxval 255)\n";
    return 1;
  }
  std::string error;
  const auto text = hud_tables::extract_hud_tables(
      {0, 0, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), bgrx}, error);
  if (!text) {
    std::cerr << "hud-tables-from-screenshot: " << error << "\n";
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << *text;
  if (!out) {
    std::cerr << "hud-tables-from-screenshot: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
