/*
 * Decides whether the tab bar is showing by laying out four capture rectangles scaled from a
 * 1080-pixel-high client, then judging their pixels. probe_colour takes the interface colour from
 * the probe patch as the per-channel median of its bright pixels, requiring that most pixels are
 * bright and close to that median. Each strip must then show that colour as a line brighter than
 * its dark rows in at least 80 % of its columns. judge_tab_bar runs this on captures already made;
 * scan_tab_bar captures and judges one rectangle at a time and stops at the first failure.
 */
#include "live/screen/tab_bar.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "live/screen/saturate.hpp"

namespace live {
namespace {

// A pixel counts as bright when its strongest channel reaches this level.
constexpr std::uint8_t bright_level = 90;

// Round half away from zero, then into 32 bits with saturation (NaN → 0).

std::uint32_t row_bound(std::uint32_t sh, double n_over_13) {
  // Example: sh 13 at 6/13 gives 6; sh 20 at 6/13 gives 9.23, rounded to 9.
  const double v = std::round(double(sh) * n_over_13);
  if (!(v > 0)) return 0;
  return v >= double{std::numeric_limits<std::uint32_t>::max()} ? std::numeric_limits<std::uint32_t>::max()
                                                                 : static_cast<std::uint32_t>(v);
}

// Bytes come in blue, green, red order; the brightness is the strongest of the three.
std::uint8_t brightness(const std::uint8_t* p) { return std::max({p[0], p[1], p[2]}); }

int distance(const std::uint8_t* p, Rgb c) {
  // Manhattan distance in RGB, with the pixel's bytes read in reverse to match Rgb's order.
  return std::abs(int(p[2]) - c.r) + std::abs(int(p[1]) - c.g) + std::abs(int(p[0]) - c.b);
}

bool whole(const ScreenPixels& p) {
  // Done in 64 bits so a large width times height cannot wrap before the comparison.
  return std::uint64_t{p.width} * p.height * 4 <= p.bytes.size();
}

}  // namespace

TabBarRects tab_bar_rects(const ScreenBox& client, double u) {
  // All lengths are given for a 1080-pixel-high client and scaled by its height: a 720-high client
  // uses k = 2/3.
  const double k = client.height / 1080.0;
  const std::int64_t X = client.x, Y = client.y, W = client.width, H = client.height;
  auto scaled = [k](double len) { return std::int64_t{sat32(len * k)}; };
  TabBarRects r;
  r.probe = {sat32(X + scaled(78)), sat32(Y + H - scaled(82)), sat32(std::max<std::int64_t>(scaled(13), 2)),
             sat32(std::max<std::int64_t>(scaled(48), 4))};
  // A NaN width from a page behaves as the floor.
  const double reach = std::isnan(u) ? 620.0 : std::max(u + 302 + 40, 620.0);
  // Strips start at the button width plus 342, and at least 620 design pixels, right of the
  // client's left edge: u = 200 gives 620, u = 400 gives 742.
  const std::int64_t off = sat32(reach * k);
  // Strips span at most 560 scaled pixels, are cut at the client's right edge, and are never
  // narrower than 1.
  const std::int64_t sw = std::max<std::int64_t>(1, std::min(W - off, scaled(560)));
  const std::int64_t sh = std::max<std::int64_t>(scaled(13), 13);
  // S1 and S2 sit 91 and 37 scaled pixels above the bottom; S3 lies along the top of the client.
  r.s1 = {sat32(X + off), sat32(Y + H - scaled(91)), sat32(sw), sat32(sh)};
  r.s2 = {sat32(X + off), sat32(Y + H - scaled(37)), sat32(sw), sat32(sh)};
  r.s3 = {sat32(X + off), sat32(Y), sat32(sw), sat32(sh)};
  return r;
}

StripRows strip_rows(int strip, std::uint32_t sh) {
  auto clamp_rows = [sh](std::uint32_t v) { return std::min(sh, std::max<std::uint32_t>(1, v)); };
  switch (strip) {
    case 0:
      // At sh 13, S1 looks for its line in rows 0 to 5 over dark rows 8 to 12, and S2 the reverse;
      // clamp_rows keeps an end at least 1 and at most sh.
      return {{0, clamp_rows(row_bound(sh, 6.0 / 13))}, {row_bound(sh, 8.0 / 13), sh}};
    case 1:
      return {{row_bound(sh, 7.0 / 13), sh}, {0, clamp_rows(row_bound(sh, 5.0 / 13))}};
    default:
      // S3 at sh 13: line rows 4 to 9, dark rows 10 and 11.
      return {{row_bound(sh, 4.0 / 13), clamp_rows(row_bound(sh, 10.0 / 13))},
              {row_bound(sh, 10.0 / 13), clamp_rows(row_bound(sh, 12.0 / 13))}};
  }
}

std::uint8_t channel_median(std::span<const Rgb> pixels, int channel) {
  if (pixels.empty()) return 0;
  // A counting sort: the probe holds at most a few thousand pixels.
  std::uint32_t counts[256] = {};
  // Channel 0 is red, 1 green, anything else blue.
  for (const Rgb& p : pixels) ++counts[channel == 0 ? p.r : channel == 1 ? p.g : p.b];
  // The first value whose running count passes n/2 is element n/2 of the sorted list: 10, 20, 30,
  // 40 gives 30.
  std::size_t target = pixels.size() / 2, seen = 0;
  for (int v = 0; v < 256; ++v) {
    seen += counts[v];
    if (seen > target) return static_cast<std::uint8_t>(v);
  }
  return 255;
}

double bar_line_fraction(std::span<const std::uint8_t> bytes, std::uint32_t width, std::uint32_t height, Rgb colour,
                         RowRange line, RowRange dark) {
  // Empty ranges, ranges past the height, or a buffer shorter than the rows give 0, which fails
  // the strip.
  if (width == 0 || line.end <= line.first || dark.end <= dark.first ||
      bytes.size() < std::uint64_t{width} * height * 4 || line.end > height || dark.end > height) {
    return 0;
  }
  const std::size_t stride = std::size_t{width} * 4;
  std::uint32_t passing = 0;
  for (std::uint32_t x = 0; x < width; ++x) {
    const std::uint8_t* column = bytes.data() + std::size_t{x} * 4;
    int best = std::numeric_limits<int>::max();
    int m = 0;
    for (std::uint32_t row = line.first; row < line.end; ++row) {
      const std::uint8_t* p = column + row * stride;
      const int d = distance(p, colour);
      // Among the line rows, the one nearest the colour sets m, its brightness; on ties the upper
      // row stays.
      if (d < best) {
        best = d;
        m = brightness(p);
      }
    }
    std::int32_t sum = 0;
    for (std::uint32_t row = dark.first; row < dark.end; ++row) sum += brightness(column + row * stride);
    // Integer division of the dark rows' summed brightness by their count, which the check above
    // keeps non-zero.
    const std::int32_t avg = sum / static_cast<std::int32_t>(dark.end - dark.first);
    // Example: best distance 40, m 200, dark average 140: near enough and 60 brighter, so the
    // column passes.
    if (best < 120 && m - avg >= 50) ++passing;
  }
  return double(passing) / double(width);
}

std::optional<Rgb> probe_colour(const ScreenPixels& probe) {
  const std::uint64_t n = std::uint64_t{probe.width} * probe.height;
  if (n == 0 || !whole(probe)) return std::nullopt;
  std::vector<Rgb> bright;
  bright.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint8_t* p = probe.bytes.data() + i * 4;
    // Stored as red, green, blue from the blue-first bytes.
    if (brightness(p) >= bright_level) bright.push_back({p[2], p[1], p[0]});
  }
  // At least 70 % of the probe must be bright: 100 pixels need 70.
  if (10 * bright.size() < 7 * n) return std::nullopt;
  const Rgb median{channel_median(bright, 0), channel_median(bright, 1), channel_median(bright, 2)};
  std::size_t close = 0;
  for (const Rgb& p : bright) {
    // Bright pixels within a Manhattan distance of 90 of the median count as close; at least 60 %
    // of them must be.
    if (std::abs(p.r - median.r) + std::abs(p.g - median.g) + std::abs(p.b - median.b) < 90) ++close;
  }
  if (10 * close < 6 * bright.size()) return std::nullopt;
  return median;
}

std::optional<Rgb> judge_tab_bar(const ScreenPixels& probe, const ScreenPixels& s1, const ScreenPixels& s2,
                                 const ScreenPixels& s3) {
  const auto colour = probe_colour(probe);
  if (!colour) return std::nullopt;
  // The order matters: index i selects the row layout of S1, S2 or S3 in strip_rows.
  const ScreenPixels* strips[] = {&s1, &s2, &s3};
  for (int i = 0; i < 3; ++i) {
    const ScreenPixels& s = *strips[i];
    const StripRows rows = strip_rows(i, s.height);
    if (bar_line_fraction(s.bytes, s.width, s.height, *colour, rows.line, rows.dark) < 0.8) return std::nullopt;
  }
  return colour;
}

std::optional<Rgb> scan_tab_bar(const ScreenBox& client, double u, const CaptureBox& capture) {
  const TabBarRects r = tab_bar_rects(client, u);
  // Each capture may reuse the caller's buffer, so judge them one at a time.
  const auto probe = capture(r.probe);
  if (!probe) return std::nullopt;
  const auto colour = probe_colour(*probe);
  if (!colour) return std::nullopt;
  const ScreenBox* boxes[] = {&r.s1, &r.s2, &r.s3};
  for (int i = 0; i < 3; ++i) {
    // A failed strip ends the scan, so later strips are not captured.
    const auto strip = capture(*boxes[i]);
    if (!strip) return std::nullopt;
    // Rows are laid out on the height actually captured.
    const StripRows rows = strip_rows(i, strip->height);
    if (bar_line_fraction(strip->bytes, strip->width, strip->height, *colour, rows.line, rows.dark) < 0.8) {
      return std::nullopt;
    }
  }
  return colour;
}

}  // namespace live
