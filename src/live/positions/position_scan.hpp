#pragma once
// Finds the game's bit-packed position vectors in one outgoing UDP payload.
//
// Bits are numbered least significant first inside each byte, and a field of
// b bits at bit p is assembled least significant bit first. The pattern, in
// increasing bit positions, for a position vector whose header is at p:
//
//   p-39-3k  32 bits  game clock, IEEE single float, 0.01 < clock < 250
//   p-7-3k    7 bits  header of a preceding vector: bit 6 set, bits 0-5 = k
//   p-3k     3k bits  the preceding vector's components (not examined)
//   p         7 bits  header: bit 6 set, bits 0-5 = width w in 18..30
//   p+7       3 x w   components C1, C2, C3, w-bit two's complement
//
// with k in 1..22. The scan knows nothing else of the packet layout; telling
// the player's own vector apart from others is the tracker's job.

#include <cstdint>
#include <span>
#include <vector>

struct PositionCandidate {
  std::uint64_t bit_position = 0;  // p, the position vector's header
  std::uint32_t width = 0;         // w
  double c1 = 0;                   // C1 / 100 (horizontal; the events' y)
  double c2 = 0;                   // C2 / 100 (horizontal; the events' x)
  double c3 = 0;                   // C3 / 100 (height)
  double game_clock = 0;           // the clock widened to double
  double phase = 0;                // (wall time - clock) mod 240, in [0, 240)
};

// Every place in `payload` where the whole pattern fits and the numbers are
// plausible, in increasing bit position and, for one position, increasing
// width k of the preceding vector (one vector may yield several candidates,
// one per matching clock). Overlapping patterns are all reported. Allocates
// nothing unless a candidate is found.
std::vector<PositionCandidate> scan_position_vectors(std::span<const std::uint8_t> payload,
                                                     double wall_time_s);

// Seconds since 1970-01-01 UTC with a fraction; 0 before 1970.
double unix_time_s();
