#pragma once
// Whether the game's map screen shows its tab bar along the bottom of the
// window, and in which interface colour. The bar has a patch of that colour
// near its left end, a thin line of it along its top and bottom edges, and
// the screen has one more line near the top of the window; each line is
// brighter than the background beside it. Pure over the captured pixels.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "live/screen/hud_measure.hpp"

namespace live {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// The probe and the three strips for a client rectangle and the button
// width `u`. Computed in 64-bit and saturated into 32-bit, so any width a
// page sends gives sane (if useless) rectangles.
struct TabBarRects {
  ScreenBox probe, s1, s2, s3;
};
TabBarRects tab_bar_rects(const ScreenBox& client, double u);

// Rows [first, end) of a strip.
struct RowRange {
  std::uint32_t first = 0, end = 0;
};
struct StripRows {
  RowRange line, dark;
};
// The line and dark rows of strips S1, S2 and S3 (index 0, 1, 2) at height sh.
StripRows strip_rows(int strip, std::uint32_t sh);

// Per-channel median of the triples (0 red, 1 green, 2 blue); the upper of
// the two middle values for an even count; 0 for none.
std::uint8_t channel_median(std::span<const Rgb> pixels, int channel);

// The share of columns showing the coloured line over a darker background.
double bar_line_fraction(std::span<const std::uint8_t> bytes, std::uint32_t width, std::uint32_t height, Rgb colour,
                         RowRange line, RowRange dark);

// The probe's verdict: the interface colour when at least 70 % of its pixels
// are bright and 60 % of those lie near their median colour.
std::optional<Rgb> probe_colour(const ScreenPixels& probe);

// The whole test on the four captures: the colour when the bar is there.
std::optional<Rgb> judge_tab_bar(const ScreenPixels& probe, const ScreenPixels& s1, const ScreenPixels& s2,
                                 const ScreenPixels& s3);

// Captures the probe and the strips (in that order) and judges them. Any
// failed capture makes the bar absent.
std::optional<Rgb> scan_tab_bar(const ScreenBox& client, double u, const CaptureBox& capture);

}  // namespace live
