// Any payload: no fault, and every candidate honours the pattern's bounds.
#include "fuzz_check.hpp"
#include "live/positions/position_scan.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> payload(data, size);
  // The wall time grows with the payload size, so the clock and phase checks meet different times:
  // a 10-byte payload scans at 1'765'700'010.125.
  const double wall = 1'765'700'000.125 + static_cast<double>(size);
  std::uint64_t previous = 0;
  for (const PositionCandidate& c : scan_position_vectors(payload, wall)) {
    FUZZ_CHECK(c.width >= 18 && c.width <= 30);
    // The seven bits and three width-bit fields must fit in the payload: with 17 bytes (136 bits),
    // a candidate at bit 42 of width 29 ends exactly at 42 + 7 + 87 = 136.
    FUZZ_CHECK(c.bit_position >= 42 && c.bit_position + 7 + 3 * c.width <= size * 8);
    FUZZ_CHECK(c.bit_position >= previous);
    FUZZ_CHECK(c.game_clock > 0.01 && c.game_clock < 250.0);
    FUZZ_CHECK(c.phase >= 0.0 && c.phase < 240.0);
    FUZZ_CHECK(c.c1 >= -700000.0 && c.c1 <= 700000.0 && c.c2 >= -700000.0 && c.c2 <= 700000.0);
    FUZZ_CHECK(c.c3 >= -50000.0 && c.c3 <= 300000.0);
    previous = c.bit_position;
  }
  return 0;
}
