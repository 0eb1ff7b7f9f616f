#pragma once
// A reading as a JSON number, or null where it is not finite (JSON has no
// NaN or infinity).

#include <cmath>

#include "common/json.hpp"

namespace live {

inline Json number_or_null(float value) {
  return std::isfinite(value) ? Json(static_cast<double>(value)) : Json(nullptr);
}

}  // namespace live
