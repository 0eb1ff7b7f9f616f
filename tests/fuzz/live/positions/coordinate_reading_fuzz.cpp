// Any words, boxes and line unit: no fault, at most 32 candidates, and only
// finite numbers.
#include "fuzz_check.hpp"
#include "live/positions/coordinate_reading.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

float coordinate(FuzzedDataProvider& in) {
  // Mostly screen-like values, sometimes any float at all (NaN, infinities).
  return in.ConsumeBool() ? in.ConsumeFloatingPointInRange(-50.0f, 2000.0f)
                          : in.ConsumeFloatingPoint<float>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // Half the runs take a usual line unit of 1 to 60; the rest take any float, so the grouping
  // below must cope with zero, negative, NaN or infinite units and still give finite candidates.
  const float unit = in.ConsumeBool() ? in.ConsumeFloatingPointInRange(1.0f, 60.0f)
                                      : in.ConsumeFloatingPoint<float>();
  std::vector<WordBox> words;
  while (in.remaining_bytes() > 0 && words.size() < 64) {
    WordBox w;
    w.text = in.ConsumeRandomLengthString(24);
    w.x = coordinate(in);
    w.y = coordinate(in);
    w.width = coordinate(in);
    w.height = coordinate(in);
    // Each word is parsed alone before grouping, even with a NaN or infinite box; an accepted
    // piece holds one to four values, all finite.
    if (const auto parsed = parse_coordinate_piece(w)) {
      FUZZ_CHECK(!parsed->values.empty() && parsed->values.size() <= 4);
      for (double v : parsed->values) FUZZ_CHECK(std::isfinite(v));
    }
    words.push_back(std::move(w));
  }
  // The grouping gets every word, including those whose own parse failed, and may return at most
  // max_tab_candidates.
  const auto candidates = group_ocr_numbers(words, unit);
  FUZZ_CHECK(candidates.size() <= max_tab_candidates);
  for (const auto& c : candidates) FUZZ_CHECK(std::isfinite(c.first) && std::isfinite(c.second));
  return 0;
}
