#include "live/positions/position_scan.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr std::uint64_t header_bits = 7;
constexpr std::uint32_t min_width = 18;
constexpr std::uint32_t max_width = 30;
constexpr std::uint64_t min_vector_bits = header_bits + 3 * min_width;  // 61
constexpr std::uint64_t clock_bits = 32;
constexpr std::uint64_t anchor_bits = clock_bits + header_bits;  // clock + preceding header

// Little-endian 64 bits from byte `at`; bytes past the end read as zero.
std::uint64_t load_le64(std::span<const std::uint8_t> bytes, std::size_t at) {
  std::uint64_t v = 0;
  if constexpr (std::endian::native == std::endian::little) {
    if (at <= bytes.size() && bytes.size() - at >= 8) {
      std::memcpy(&v, bytes.data() + at, 8);
      return v;
    }
  }
  for (std::size_t i = 0; i < 8 && at + i < bytes.size(); ++i) {
    v |= std::uint64_t{bytes[at + i]} << (8 * i);
  }
  return v;
}

// The `width`-bit field (width <= 32) at bit `pos`: one load, one shift.
std::uint32_t field(std::span<const std::uint8_t> bytes, std::uint64_t pos, unsigned width) {
  const std::uint64_t window = load_le64(bytes, pos / 8) >> (pos % 8);  // >= 56 valid bits
  return static_cast<std::uint32_t>(window & ((std::uint64_t{1} << width) - 1));
}

std::int64_t signed_field(std::span<const std::uint8_t> bytes, std::uint64_t pos, unsigned width) {
  const auto raw = static_cast<std::int64_t>(field(bytes, pos, width));
  const std::int64_t sign = std::int64_t{1} << (width - 1);
  return (raw ^ sign) - sign;
}

struct PositionVector {
  std::uint32_t width;
  double c1, c2, c3;
};

// The position vector whose header is at `p`, when it fits and its values
// are plausible and tightly encoded.
bool read_position_vector(std::span<const std::uint8_t> bytes, std::uint64_t bits,
                          std::uint64_t p, PositionVector& out) {
  const std::uint32_t header = field(bytes, p, header_bits);
  const std::uint32_t w = header & 63;
  if ((header & 64) == 0 || w < min_width || w > max_width) return false;
  if (p + header_bits + 3 * std::uint64_t{w} > bits) return false;

  const std::int64_t raw1 = signed_field(bytes, p + header_bits, w);
  const std::int64_t raw2 = signed_field(bytes, p + header_bits + w, w);
  const std::int64_t raw3 = signed_field(bytes, p + header_bits + 2 * w, w);
  const double c1 = static_cast<double>(raw1) / 100.0;
  const double c2 = static_cast<double>(raw2) / 100.0;
  const double c3 = static_cast<double>(raw3) / 100.0;
  if (!(std::fabs(c1) <= 700000.0 && std::fabs(c2) <= 700000.0)) return false;
  if (!(c3 >= -50000.0 && c3 <= 300000.0)) return false;

  // The width must be the tightest that holds the values; this also rules
  // out the one value, -2^(w-1), whose magnitude needs a wider field.
  const std::int64_t largest = std::max({std::llabs(raw1), std::llabs(raw2), std::llabs(raw3)});
  if (largest < (std::int64_t{1} << (w - 2)) || largest >= (std::int64_t{1} << (w - 1))) {
    return false;
  }
  out = {w, c1, c2, c3};
  return true;
}

// Bit j of the result is set when the 39 bits of anchor position j may hold
// a clock followed by a preceding vector's header. For that position,
// `clock_top` holds the clock's bits 26-31 at bits j..j+5 and `lead` the
// header at bits j..j+6. The float's sign must be clear and its exponent's top five bits
// 01111 or 10000 (the only ones of exponents 120..134, which span
// 0.0078..256); the header must be 64 + k with k in 1..22 (bit 6 set, bit 5
// clear, bits 0-4 neither 0 nor above 22). About one bit position in 180
// passes on random bytes, against one in ten for the position header alone,
// so this word-wide test is what makes the scan cheap.
std::uint64_t anchor_mask(std::uint64_t clock_top, std::uint64_t lead) {
  const std::uint64_t e26 = clock_top, e27 = clock_top >> 1, e28 = clock_top >> 2;
  const std::uint64_t e29 = clock_top >> 3, e30 = clock_top >> 4, sign = clock_top >> 5;
  const std::uint64_t plausible_float = (e30 ^ e29) & ~(e29 ^ e28) & ~(e28 ^ e27) & ~(e27 ^ e26) & ~sign;

  const std::uint64_t k0 = lead, k1 = lead >> 1, k2 = lead >> 2, k3 = lead >> 3, k4 = lead >> 4;
  const std::uint64_t k_not_zero = k0 | k1 | k2 | k3 | k4;
  const std::uint64_t k_above_22 = k4 & (k3 | (k2 & k1 & k0));  // 23..31
  const std::uint64_t lead_header = (lead >> 6) & ~(lead >> 5) & k_not_zero & ~k_above_22;
  return plausible_float & lead_header;
}

bool plausible_clock(float clock) {
  return clock < 250.0f && static_cast<double>(clock) > 0.01;
}

double phase_of(double wall_time_s, double clock) {
  return std::fmod(std::fmod(wall_time_s - clock, 240.0) + 240.0, 240.0);
}

}  // namespace

std::vector<PositionCandidate> scan_position_vectors(std::span<const std::uint8_t> payload,
                                                     double wall_time_s) {
  std::vector<PositionCandidate> found;
  const std::uint64_t bits = std::uint64_t{payload.size()} * 8;
  // The pattern is found from its front, the clock at r; its position header
  // then lies at p = r + 39 + 3k. The smallest whole pattern (k = 1, w = 18)
  // needs 39 + 3 + 61 bits.
  if (bits < anchor_bits + 3 + min_vector_bits) return found;
  const std::uint64_t last_anchor = bits - (anchor_bits + 3 + min_vector_bits);

  // Anchor positions are tested 56 at a time from two 64-bit windows: one
  // holding the clocks' top bits, one the headers after them.
  constexpr std::uint64_t stride = 56;
  for (std::uint64_t base = 0; base <= last_anchor; base += stride) {
    const std::uint64_t clock_top = load_le64(payload, base / 8 + 3) >> 2;  // bit j: base + j + 26
    const std::uint64_t lead = load_le64(payload, base / 8 + 4);             // bit j: base + j + 32
    // Anchors past the last one fail the room test below.
    std::uint64_t mask = anchor_mask(clock_top, lead) & ((std::uint64_t{1} << stride) - 1);
    for (; mask != 0; mask &= mask - 1) {
      const auto j = static_cast<unsigned>(std::countr_zero(mask));
      const std::uint64_t r = base + j;
      const std::uint64_t k = (lead >> j) & 31;  // 1..22, as the mask checked
      const std::uint64_t p = r + anchor_bits + 3 * k;
      if (p > bits - min_vector_bits) continue;
      PositionVector v{};
      if (!read_position_vector(payload, bits, p, v)) continue;
      const auto clock = std::bit_cast<float>(field(payload, r, clock_bits));
      if (!plausible_clock(clock)) continue;
      const double game_clock = clock;
      if (found.empty()) found.reserve(8);
      found.push_back({p, v.width, v.c1, v.c2, v.c3, game_clock, phase_of(wall_time_s, game_clock)});
    }
  }

  // Found by increasing clock position, which is nearly always increasing
  // position too. Where it is not, or where one position vector has several
  // clocks (found by decreasing k), reversing and then stably sorting by
  // position gives the order by position and, for one position, by k.
  const auto out_of_order = [](const PositionCandidate& a, const PositionCandidate& b) {
    return a.bit_position >= b.bit_position;
  };
  if (std::adjacent_find(found.begin(), found.end(), out_of_order) != found.end()) {
    std::reverse(found.begin(), found.end());
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
      return a.bit_position < b.bit_position;
    });
  }
  return found;
}

double unix_time_s() {
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0) return 0.0;
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}
