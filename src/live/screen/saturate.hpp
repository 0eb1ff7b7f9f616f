#pragma once
// Screen geometry computed in wider types and brought back to 32-bit pixels
// without overflow: a page or a window can hand in any number.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace live {

// Rounded and held at the 32-bit ends; NaN gives 0.
inline std::int32_t sat32(double v) {
  if (std::isnan(v)) return 0;
  v = std::round(v);
  if (v <= double{std::numeric_limits<std::int32_t>::min()}) return std::numeric_limits<std::int32_t>::min();
  if (v >= double{std::numeric_limits<std::int32_t>::max()}) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

inline std::int32_t sat32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

}  // namespace live
