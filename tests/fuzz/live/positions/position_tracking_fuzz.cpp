// Any stream of payloads at any times, the wall clock going back included:
// the tracker answers without fault, its candidate history keeps only the
// last 3 s (nothing from the future), and what it accepts is a candidate of
// that payload with a heading in [0, 360).
#include "fuzz_check.hpp"
#include "live/positions/position_scan.hpp"
#include "live/positions/position_tracking.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  live::PositionTracker tracker;
  double now = 1000.0;
  std::uint32_t ms = 0;
  std::size_t at = 0;
  // Each record: a signed time step in tens of milliseconds, a length, the payload.
  while (at + 2 <= size) {
    const auto step = static_cast<std::int8_t>(data[at]);
    const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
    const std::span<const std::uint8_t> payload(data + at + 2, length);
    at += 2 + length;
    now += step * 0.01;
    ms += static_cast<std::uint32_t>(step < 0 ? 0 : step * 10);

    const auto candidates = scan_position_vectors(payload, now);
    const auto accepted = tracker.step(candidates, payload, now, ms);
    if (accepted) {
      FUZZ_CHECK(std::any_of(candidates.begin(), candidates.end(), [&](const PositionCandidate& c) {
        return c.bit_position == accepted->candidate.bit_position && c.c1 == accepted->candidate.c1;
      }));
      if (accepted->heading) FUZZ_CHECK(*accepted->heading >= 0 && *accepted->heading < 360);
      FUZZ_CHECK(accepted->hz > 0);
    }
    for (const auto& entry : tracker.history()) FUZZ_CHECK(entry.time_s <= now && now - entry.time_s <= 3.0);
  }
  return 0;
}
