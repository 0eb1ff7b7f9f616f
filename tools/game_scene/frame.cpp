/*
 * Turns a Frame's BGRX bytes into binary PPM, writes it to a file, and paints the plain backdrop
 * that HUD pictures are drawn over.
 */
#include "frame.hpp"

#include <fstream>

namespace game_scene {

std::string ppm_bytes(const Frame& frame) {
  std::string out = "P6\n" + std::to_string(frame.width) + " " + std::to_string(frame.height) + "\n255\n";
  out.reserve(out.size() + static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height) * 3);
  // Each four-byte pixel becomes three bytes in red, green, blue order, and the fourth byte is
  // dropped.
  for (std::size_t i = 0; i < frame.bgrx.size(); i += 4) {
    out += static_cast<char>(frame.bgrx[i + 2]);
    out += static_cast<char>(frame.bgrx[i + 1]);
    out += static_cast<char>(frame.bgrx[i]);
  }
  return out;
}

bool write_ppm(const Frame& frame, const std::filesystem::path& path) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  const std::string bytes = ppm_bytes(frame);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // True only if the file opened and the whole write succeeded.
  return static_cast<bool>(file);
}

void draw_game_world(Frame& frame) {
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      // gx and gy run from 0 at the first column or row to 40 at the last, so red spans 70..110
      // and green 80..120. A one-pixel side skips the division and stays at 0.
      const int gx = frame.width > 1 ? x * 40 / (frame.width - 1) : 0;
      const int gy = frame.height > 1 ? y * 40 / (frame.height - 1) : 0;
      frame.set(x, y, Rgb{static_cast<std::uint8_t>(70 + gx), static_cast<std::uint8_t>(80 + gy), 48});
    }
  }
}

}  // namespace game_scene
