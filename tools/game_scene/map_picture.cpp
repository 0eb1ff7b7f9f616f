/*
 * Paints a map-screen frame in a layout measured on a 1080-pixel-high screen and scaled by height
 * / 1080. Frame::fill draws the background, the tab bar and its lines as solid rectangles, then
 * cairo draws the two coordinates, formatted by game_coordinate_text, straight into the frame's
 * pixel buffer.
 */
#include "map_picture.hpp"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace game_scene {
namespace {

constexpr Rgb ui{0x6f, 0xe9, 0xdf};
constexpr Rgb map_dark{0x14, 0x1a, 0x1c};
constexpr Rgb bar_dark{0x10, 0x12, 0x14};
constexpr Rgb text{0xe8, 0xec, 0xea};

// Rounds a reference length to this frame's scale: at height 720, k is 2/3 and scaled(91, k) gives
// 61.
int scaled(double length, double k) { return static_cast<int>(std::lround(length * k)); }

}  // namespace

// Formats the magnitude, splits it at the point, groups the whole part and puts the sign back in
// front: -12345.67 prints as 12345.7, a comma goes where three digits remain, giving -12,345.7.
std::string game_coordinate_text(double value) {
  char digits[64];
  std::snprintf(digits, sizeof digits, "%.1f", std::fabs(value));
  std::string whole(digits, std::strchr(digits, '.'));
  const std::string decimals(std::strchr(digits, '.'));
  std::string grouped;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped += ',';
    grouped += whole[i];
  }
  return (value < 0 ? "-" : "") + grouped + decimals;
}

Frame map_screen_frame(int width, int height, double x, double y) {
  Frame f(width, height);
  const double k = height / 1080.0;
  f.fill(0, 0, width - 1, height - 1, map_dark);
  // The tab bar: dark body from its top line to its bottom line.
  const int top = height - scaled(91, k), bottom = height - scaled(37, k);
  const int line = std::max(scaled(5, k), 3);
  f.fill(0, top, width - 1, bottom + scaled(13, k), bar_dark);
  f.fill(0, top, width - 1, top + line - 1, ui);
  f.fill(0, bottom + scaled(13, k) - line, width - 1, bottom + scaled(13, k) - 1, ui);
  // The line near the top of the window, and the patch at the bar's left end.
  f.fill(0, 0, width - 1, scaled(13, k) - 1, bar_dark);
  f.fill(0, scaled(4, k), width - 1, scaled(9, k), ui);
  f.fill(scaled(70, k), height - scaled(86, k), scaled(100, k), height - scaled(30, k), ui);

  // The coordinates, drawn with cairo over the frame's own pixels.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(f.bgrx.data(), CAIRO_FORMAT_RGB24, width, height,
                                                                 width * 4);
  // CAIRO_FORMAT_RGB24 uses 4 bytes per pixel with the top byte unused, so the stride is width * 4
  // and cairo paints the frame's bgrx buffer in place.
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 19 * k);
  cairo_set_source_rgb(cr, text.r / 255.0, text.g / 255.0, text.b / 255.0);
  const double left = width / 2 + 10 * k;
  cairo_move_to(cr, left, 105 * k + 38 * k);
  cairo_show_text(cr, game_coordinate_text(x).c_str());
  cairo_move_to(cr, left, 105 * k + 62 * k);
  cairo_show_text(cr, game_coordinate_text(y).c_str());
  cairo_destroy(cr);
  // The flush after the context is gone makes sure the text has reached f.bgrx before the surface
  // is released and the frame returned.
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  return f;
}

}  // namespace game_scene
