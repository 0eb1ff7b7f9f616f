/*
 * Turns a 1920 × 1080 screenshot into the reader's table text. Each icon's fixed bounds are
 * scanned row by row, and runs of white pixels become row lines under an icon line. Every run also
 * marks a padded mask. The outline rectangle is then scanned for white pixels off that mask that
 * have a much darker partner 2 to 4 px away. These pairs are split into side-by-side and one-above
 * lists and thinned to fixed counts. The result is the header, then the pairs, then the icon
 * blocks.
 */
#include "extract.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <vector>

#include "live/screen/hud_measure.hpp"

namespace hud_tables {
namespace {

// Bounds are inclusive reference pixels; bottom and top are copied verbatim as text into the icon
// line.
struct IconBounds {
  const char* name;
  int y0, y1, x0, x1;
  const char* bottom;
  const char* top;
};

// Where each icon lies and its levels (these do not show on a full icon).
constexpr std::array<IconBounds, 3> icon_bounds{{
    {"stamina", 912, 1002, 1695, 1778, "1009.21", "911.24"},
    {"hunger", 850, 905, 1765, 1821, "910.52", "844.83"},
    {"thirst", 919, 977, 1811, 1857, "981.43", "915.88"},
}};

constexpr int outline_x0 = 1725, outline_x1 = 1912, outline_y0 = 792, outline_y1 = 996;
// How many pairs of each kind are written, and also the least each kind must find.
constexpr std::size_t side_by_side = 195, one_above = 125;

// Bright and near-neutral: every channel at least 166 and the brightest at least 201.
bool white(const live::Bgr& p) {
  return std::min({p.b, p.g, p.r}) >= 166 && std::max({p.b, p.g, p.r}) >= 201;
}

struct Pair {
  int x1, y1, x2, y2;
};

// Every n-th of `from`, so that `count` spread over all of it.
std::vector<Pair> spread(const std::vector<Pair>& from, std::size_t count) {
  std::vector<Pair> out;
  if (from.empty()) return out;
  // Takes from[i * size / count]: with 400 found and 195 wanted, indices run 0, 2, 4 … 397, evenly
  // through the list.
  for (std::size_t i = 0; i < count && i < from.size(); ++i) out.push_back(from[i * from.size() / count]);
  return out;
}

}  // namespace

std::optional<std::string> extract_hud_tables(const live::ScreenPixels& shot, std::string& error) {
  if (shot.width != 1920 || shot.height != 1080) {
    error = "the screenshot must be 1920 x 1080";
    return std::nullopt;
  }
  std::string text =
      "# The status HUD as the status-bar reader knows it, in the 1920 x 1080\n"
      "# reference frame (anchor: the bottom right corner), taken from a screenshot\n"
      "# of the game by hud-tables-from-screenshot.\n#\n"
      "# pair X1 Y1 X2 Y2      a point on a bright outline, then one 2-4 px beside it on the dark side\n"
      "# icon NAME BOTTOM TOP  an icon, the reference y of its empty and full levels\n"
      "# row Y A B [A B ...]   one row of the icon above, top to bottom: inclusive x runs\n";

  // The icons: white runs inside each icon's bounds, and a mask of them.
  std::set<std::pair<int, int>> icon_pixels;
  std::string icons;
  for (const IconBounds& b : icon_bounds) {
    icons += std::string("icon ") + b.name + " " + b.bottom + " " + b.top + "\n";
    int rows = 0;
    for (int y = b.y0; y <= b.y1; ++y) {
      std::string runs;
      for (int x = b.x0; x <= b.x1; ++x) {
        if (!white(*shot.at(x, y))) continue;
        const int start = x;
        while (x + 1 <= b.x1 && white(*shot.at(x + 1, y))) ++x;
        runs += " " + std::to_string(start) + " " + std::to_string(x);
        // The mask covers each run widened by one pixel all round, so the outline scan below skips
        // the icons and their edges.
        for (int i = start - 1; i <= x + 1; ++i)
          for (int j = y - 1; j <= y + 1; ++j) icon_pixels.insert({i, j});
      }
      if (runs.empty()) continue;
      icons += "row " + std::to_string(y) + runs + "\n";
      ++rows;
    }
    // An icon with no white row, or with more than 128 rows, fails the whole extraction.
    if (rows == 0 || rows > 128) {
      error = std::string("no usable rows for the icon ") + b.name;
      return std::nullopt;
    }
  }

  // The outline: bright pixels off the icons with a dark pixel 2..4 px away.
  std::vector<Pair> horizontal, vertical;
  for (int y = outline_y0; y <= outline_y1; ++y) {
    for (int x = outline_x0; x <= outline_x1; ++x) {
      const auto first = *shot.at(x, y);
      if (!white(first) || icon_pixels.contains({x, y})) continue;
      for (const auto& [dx, dy] : {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}}) {
        for (int d = 2; d <= 4; ++d) {
          const int px = x + dx * d, py = y + dy * d;
          const auto partner = shot.at(px, py);
          // A direction is abandoned at the picture's edge or on an icon pixel. Otherwise the
          // nearest partner darker by more than 45 is taken, so a pixel yields at most one pair
          // per direction.
          if (!partner || icon_pixels.contains({px, py})) break;
          if (live::brightness(first) - live::brightness(*partner) > 45) {
            (dy == 0 ? horizontal : vertical).push_back({x, y, px, py});
            break;
          }
        }
      }
    }
  }
  // Both counts must be reached before spread thins the lists, so each kind prints exactly its
  // count.
  if (horizontal.size() < side_by_side || vertical.size() < one_above) {
    error = "too few outline pairs (" + std::to_string(horizontal.size()) + " side by side, " +
            std::to_string(vertical.size()) + " one above the other)";
    return std::nullopt;
  }
  for (const Pair& p : spread(horizontal, side_by_side))
    text += "pair " + std::to_string(p.x1) + " " + std::to_string(p.y1) + " " + std::to_string(p.x2) + " " +
            std::to_string(p.y2) + "\n";
  for (const Pair& p : spread(vertical, one_above))
    text += "pair " + std::to_string(p.x1) + " " + std::to_string(p.y1) + " " + std::to_string(p.x2) + " " +
            std::to_string(p.y2) + "\n";
  // Header, side-by-side pairs, one-above pairs, then all icon blocks, in this order.
  return text + icons;
}

}  // namespace hud_tables
