/*
 * Holds scan_position_vectors to the bit layout it looks for: a 32-bit float game clock, a 7-bit
 * header 64 + k, 3k bits of a preceding vector, then a 7-bit header 64 + w and three signed w-bit
 * components in hundredths, all read least significant bit first. Pattern writes that layout at
 * any bit offset. reference_scan restates the rules one bit at a time, so each test can demand the
 * same candidates from the fast scan, in the same order and with the same fields. The cases cover
 * each offset, each field bound, short and cut payloads, two clocks for one position, the phase
 * fold and random payloads with planted patterns.
 */
#include "live/positions/position_scan.hpp"
#include "payload_bits.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Mirror of put_bits; bits past the end read as 0, so a caller must check length first, as
// reference_scan does before reading a component.
std::uint64_t get_bits(const Bytes& bytes, std::uint64_t pos, unsigned width) {
  std::uint64_t value = 0;
  for (unsigned i = 0; i < width; ++i) {
    const std::uint64_t at = pos + i;
    const std::uint64_t bit = at / 8 < bytes.size() ? (bytes[at / 8] >> (at % 8)) & 1 : 0;
    value |= bit << i;
  }
  return value;
}

// One whole pattern: a clock at `clock_at`, the preceding vector's header,
// its 3k bits, then the position vector.
struct Pattern {
  std::uint64_t clock_at = 0;
  float clock = 12.5f;
  std::uint32_t lead_header = 64 + 1;  // k = 1
  std::uint32_t header = 64 + 20;      // w = 20
  std::int64_t c[3] = {300000, -200000, 5000};

  // The low six bits of a header give its width; bit 64 is the flag the scan requires.
  std::uint32_t k() const { return lead_header & 63; }
  std::uint32_t w() const { return header & 63; }
  // 32 clock bits plus 7 header bits make the 39, then the preceding vector's 3k bits.
  std::uint64_t position() const { return clock_at + 39 + 3 * std::uint64_t{k()}; }
  std::uint64_t end() const { return position() + 7 + 3 * std::uint64_t{w()}; }

  // The preceding vector's 3k bits are not written, so in a noisy payload they keep their random
  // content.
  void write(Bytes& bytes) const {
    put_bits(bytes, clock_at, std::bit_cast<std::uint32_t>(clock), 32);
    put_bits(bytes, clock_at + 32, lead_header, 7);
    const std::uint64_t p = position();
    put_bits(bytes, p, header, 7);
    for (unsigned i = 0; i < 3; ++i) {
      put_bits(bytes, p + 7 + i * w(), static_cast<std::uint64_t>(c[i]), w());
    }
  }
  Bytes payload() const {
    // Rounded up to whole bytes: 109 bits need 14.
    Bytes bytes((end() + 7) / 8, 0);
    write(bytes);
    return bytes;
  }
};

// The scan as the rules read, one bit at a time: a slow, obvious model to
// hold the fast scan against.
std::vector<PositionCandidate> reference_scan(const Bytes& bytes, double wall) {
  std::vector<PositionCandidate> out;
  const std::uint64_t bits = bytes.size() * 8;
  // 61 bits is the smallest vector: 7 header bits plus 3 × 18.
  if (bits < 61) return out;
  // Two's complement: a set top bit subtracts 2^w, so 20 bits of ones read as -1.
  auto sfield = [&](std::uint64_t pos, unsigned w) {
    const std::uint64_t raw = get_bits(bytes, pos, w);
    return (raw >> (w - 1)) & 1 ? static_cast<std::int64_t>(raw) - (std::int64_t{1} << w)
                                : static_cast<std::int64_t>(raw);
  };
  for (std::uint64_t p = 0; p <= bits - 61; ++p) {
    const std::uint64_t h = get_bits(bytes, p, 7);
    const unsigned w = static_cast<unsigned>(h % 64);
    // The fit check p + 7 + 3w <= bits comes before any component read, so a cut pattern is never
    // judged on zero-filled bits.
    if (!(h & 64) || w < 18 || w > 30 || p + 7 + 3 * w > bits) continue;
    const std::int64_t r1 = sfield(p + 7, w), r2 = sfield(p + 7 + w, w), r3 = sfield(p + 7 + 2 * w, w);
    const double c1 = static_cast<double>(r1) / 100, c2 = static_cast<double>(r2) / 100,
                 c3 = static_cast<double>(r3) / 100;
    if (std::abs(c1) > 700000 || std::abs(c2) > 700000 || c3 < -50000 || c3 > 300000) continue;
    const std::int64_t m = std::max({std::abs(r1), std::abs(r2), std::abs(r3)});
    // Tightness: the largest magnitude must need exactly w signed bits, 2^(w-2) <= m < 2^(w-1); at
    // w = 20 that is 262144 <= m < 524288, so 300000 passes while 262143 and 524288 do not.
    if (m < (std::int64_t{1} << (w - 2)) || m >= (std::int64_t{1} << (w - 1))) continue;
    for (std::uint64_t k = 1; k <= 22; ++k) {
      // Larger k only need more room, so the loop can stop.
      if (p < 39 + 3 * k) break;
      if (get_bits(bytes, p - 7 - 3 * k, 7) != 64 + k) continue;
      const auto f = std::bit_cast<float>(static_cast<std::uint32_t>(get_bits(bytes, p - 39 - 3 * k, 32)));
      // Written as negations so NaN fails as well as values outside 0.01 < f < 250.
      if (!(f < 250.0f) || !(static_cast<double>(f) > 0.01)) continue;
      const double clock = f;
      // fmod keeps the sign of wall - clock, so adding 240 and folding again lands in [0, 240):
      // wall 100 and clock 200 give -100, then 140.
      out.push_back({p, w, c1, c2, c3, clock,
                     std::fmod(std::fmod(wall - clock, 240.0) + 240.0, 240.0)});
    }
  }
  return out;
}

// Exact equality, since both sides compute the same doubles from the same bits.
void expect_same(const std::vector<PositionCandidate>& got, const std::vector<PositionCandidate>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].bit_position, want[i].bit_position) << i;
    EXPECT_EQ(got[i].width, want[i].width) << i;
    EXPECT_EQ(got[i].c1, want[i].c1) << i;
    EXPECT_EQ(got[i].c2, want[i].c2) << i;
    EXPECT_EQ(got[i].c3, want[i].c3) << i;
    EXPECT_EQ(got[i].game_clock, want[i].game_clock) << i;
    EXPECT_EQ(got[i].phase, want[i].phase) << i;
  }
}

// Large enough that wall - clock is far from zero before the 240 s fold.
constexpr double wall = 1'700'000'000.25;

}  // namespace

// Offsets 0 to 79 cover each position within a byte many times over; the position header lies 32 +
// 7 + 3 = 42 bits after the clock.
TEST(PositionScan, FindsAPatternAtEveryBitOffsetWithExactFields) {
  for (std::uint64_t offset = 0; offset < 80; ++offset) {
    Pattern pattern;
    pattern.clock_at = offset;
    const auto found = scan_position_vectors(pattern.payload(), wall);
    ASSERT_EQ(found.size(), 1u) << "offset " << offset;
    EXPECT_EQ(found[0].bit_position, offset + 42);
    EXPECT_EQ(found[0].width, 20u);
    EXPECT_EQ(found[0].c1, 3000.0);
    EXPECT_EQ(found[0].c2, -2000.0);
    EXPECT_EQ(found[0].c3, 50.0);
    EXPECT_EQ(found[0].game_clock, 12.5);
    EXPECT_DOUBLE_EQ(found[0].phase, std::fmod(wall - 12.5, 240.0));
  }
}

// Each case changes one field of a pattern at bit 5 and states the expected count, and each is
// also held to the reference. A wider header comes with a value tight at that width, e.g. w = 24
// with -5,000,000 (2^22 <= 5,000,000 < 2^23), so only the bound under test decides.
TEST(PositionScan, BoundsOfEveryField) {
  struct Case {
    const char* name;
    void (*change)(Pattern&);
    bool found;
  };
  // Widths 29 and 30 cannot be tight for allowed values: the largest allowed magnitude is
  // 70,000,000 hundredths, below 2^27 = 134,217,728, the least a tight 29-bit value needs;
  // 0x4000000 is 2^26, the least tight value at 28 bits.
  const Case cases[] = {
      {"clock 250 is out", [](Pattern& p) { p.clock = 250.0f; }, false},
      {"clock 249.99 is in", [](Pattern& p) { p.clock = 249.99f; }, true},
      {"clock 0.01 is out", [](Pattern& p) { p.clock = 0.01f; }, false},
      {"clock 0.011 is in", [](Pattern& p) { p.clock = 0.011f; }, true},
      {"clock NaN is out", [](Pattern& p) { p.clock = std::numeric_limits<float>::quiet_NaN(); }, false},
      {"negative clock is out", [](Pattern& p) { p.clock = -12.5f; }, false},
      {"c3 -50000 is in", [](Pattern& p) { p.header = 64 + 24; p.c[2] = -5'000'000; }, true},
      {"c3 -50000.01 is out", [](Pattern& p) { p.header = 64 + 24; p.c[2] = -5'000'001; }, false},
      {"c3 300000 is in", [](Pattern& p) { p.header = 64 + 26; p.c[2] = 30'000'000; }, true},
      {"c3 300000.01 is out", [](Pattern& p) { p.header = 64 + 26; p.c[2] = 30'000'001; }, false},
      {"c1 700000 is in", [](Pattern& p) { p.header = 64 + 28; p.c[0] = 70'000'000; }, true},
      {"c1 700000.01 is out", [](Pattern& p) { p.header = 64 + 28; p.c[0] = 70'000'001; }, false},
      {"c2 -700000.01 is out", [](Pattern& p) { p.header = 64 + 28; p.c[0] = 0; p.c[1] = -70'000'001; }, false},
      {"width 17 is out", [](Pattern& p) { p.header = 64 + 17; p.c[0] = 40000; p.c[1] = 0; }, false},
      {"width 18 is in", [](Pattern& p) { p.header = 64 + 18; p.c[0] = 70000; p.c[1] = 0; }, true},
      {"width 28 is in", [](Pattern& p) { p.header = 64 + 28; p.c[0] = 0x4000000; }, true},
      // 29 and 30 are valid widths, but no plausible value needs them.
      {"width 30 is too wide for plausible values", [](Pattern& p) { p.header = 64 + 30; p.c[0] = 0x10000000; }, false},
      {"width 31 is out", [](Pattern& p) { p.header = 64 + 31; p.c[0] = 0x20000000; }, false},
      {"header bit 6 clear", [](Pattern& p) { p.header = 20; }, false},
      {"over-wide encoding", [](Pattern& p) { p.c[0] = 262143; p.c[1] = -262143; p.c[2] = 5; }, false},
      {"tightest width, negative", [](Pattern& p) { p.c[0] = 0; p.c[1] = -262144; p.c[2] = 0; }, true},
      {"-2^(w-1) is never tight", [](Pattern& p) { p.c[0] = 300000; p.c[1] = -524288; }, false},
      {"preceding width 22", [](Pattern& p) { p.lead_header = 64 + 22; }, true},
      {"preceding width 23", [](Pattern& p) { p.lead_header = 64 + 23; }, false},
      {"preceding width 0", [](Pattern& p) { p.lead_header = 64; }, false},
      {"preceding header bit 6 clear", [](Pattern& p) { p.lead_header = 1; }, false},
  };
  for (const auto& c : cases) {
    Pattern pattern;
    pattern.clock_at = 5;
    c.change(pattern);
    const Bytes payload = pattern.payload();
    const auto found = scan_position_vectors(payload, wall);
    EXPECT_EQ(found.size(), c.found ? 1u : 0u) << c.name;
    expect_same(found, reference_scan(payload, wall));
  }
}

TEST(PositionScan, ShortEmptyAndTruncatedPayloadsYieldNothing) {
  // Up to 12 bytes (96 bits) is under the 103 the smallest pattern needs, so neither all ones nor
  // alternating bits yield anything.
  for (std::size_t n = 0; n <= 12; ++n) {
    EXPECT_TRUE(scan_position_vectors(Bytes(n, 0xFF), wall).empty()) << n;
    EXPECT_TRUE(scan_position_vectors(Bytes(n, 0x55), wall).empty()) << n;
  }
  // The smallest whole pattern (k = 1, w = 18) needs 103 bits: 13 bytes.
  Pattern smallest;
  // Width 18 needs a largest magnitude from 65536 to 131071; 70000 fits, and -1 fills the second
  // component with ones.
  smallest.header = 64 + 18;
  smallest.c[0] = 70000;
  smallest.c[1] = -1;
  smallest.c[2] = 0;
  Bytes payload = smallest.payload();
  ASSERT_EQ(payload.size(), 13u);
  EXPECT_EQ(scan_position_vectors(payload, wall).size(), 1u);
  // Dropping a byte leaves 96 bits.
  payload.pop_back();
  EXPECT_TRUE(scan_position_vectors(payload, wall).empty());

  // A pattern whose last component lacks its top bit does not fit.
  Pattern cut;
  cut.c[2] = -5000;  // sign bit is the last bit of the pattern
  payload = cut.payload();
  // The pattern ends at bit 109 in 14 bytes; dropping the last byte leaves 104 bits, five short of
  // a fit.
  ASSERT_EQ(cut.end() % 8, 5u);
  EXPECT_EQ(scan_position_vectors(payload, wall).size(), 1u);
  payload.pop_back();
  EXPECT_TRUE(scan_position_vectors(payload, wall).empty());
}

TEST(PositionScan, OnePositionWithTwoClocksGivesTwoCandidatesByIncreasingK) {
  // Two preceding widths whose clock and header do not overlap: k = 14 lies
  // 39 bits before k = 1, so its "preceding vector" is the other pattern.
  Pattern near;  // k = 1
  near.clock_at = 60;
  near.clock = 100.0f;
  Pattern far = near;
  far.clock_at = 21;
  far.lead_header = 64 + 14;
  far.clock = 7.0f;
  // Both position headers land at bit 102: 60 + 39 + 3 = 21 + 39 + 42.
  ASSERT_EQ(near.position(), far.position());
  Bytes payload;
  // Writing far first lets near's clock and header fill the region far reads as its preceding
  // vector, while far's own clock and header at bits 21 to 59 stay intact.
  far.write(payload);
  near.write(payload);
  const auto found = scan_position_vectors(payload, wall);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].game_clock, 100.0);
  EXPECT_EQ(found[1].game_clock, 7.0);
  EXPECT_EQ(found[0].bit_position, found[1].bit_position);
}

// 1000.5 - 200 = 800.5, less 720 gives 80.5; 100 - 200 = -100 folds to 140; 0 - 0.25 folds to
// 239.75.
TEST(PositionScan, PhaseStaysInRangeWhenTheClockExceedsTheWallRemainder) {
  struct Case {
    double wall, clock, phase;
  };
  const Case cases[] = {{1000.5, 200.0, 80.5}, {100.0, 200.0, 140.0}, {0.0, 0.25, 239.75}};
  for (const auto& c : cases) {
    Pattern pattern;
    pattern.clock = static_cast<float>(c.clock);
    const auto found = scan_position_vectors(pattern.payload(), c.wall);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_DOUBLE_EQ(found[0].phase, c.phase);
    EXPECT_GE(found[0].phase, 0.0);
    EXPECT_LT(found[0].phase, 240.0);
  }
}

// Seeded so a failure repeats. Planted patterns use k from 0 to 23 and w from 17 to 31, reaching
// just past the rules, with components spread over the whole signed range of w bits and clocks at
// the bounds; cutting back to the old length lets patterns run off the end.
TEST(PositionScan, AgreesWithTheBitByBitModelOnNoisyPayloads) {
  std::mt19937_64 rng(20261214);
  std::size_t total = 0;
  for (int round = 0; round < 3000; ++round) {
    Bytes payload(rng() % 220);
    for (auto& b : payload) b = static_cast<std::uint8_t>(rng());
    // Plant a few near-valid patterns, some overlapping, some cut off.
    const int planted = payload.empty() ? 0 : static_cast<int>(rng() % 4);
    for (int i = 0; i < planted; ++i) {
      Pattern p;
      p.clock_at = rng() % (payload.size() * 8);
      p.lead_header = 64 + static_cast<std::uint32_t>(rng() % 24);
      p.header = 64 + 17 + static_cast<std::uint32_t>(rng() % 15);
      const std::int64_t top = std::int64_t{1} << (p.w() - 1);
      for (auto& c : p.c) c = static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(2 * top)) - top;
      const float clocks[] = {0.01f, 0.5f, 120.0f, 249.99f, 250.0f, -1.0f};
      p.clock = clocks[rng() % 6];
      Bytes grown = payload;
      p.write(grown);
      grown.resize(payload.size());  // keep the length: patterns may run off the end
      payload = grown;
    }
    const double now = static_cast<double>(rng() % 2'000'000'000) / 7.0;
    const auto want = reference_scan(payload, now);
    total += want.size();
    expect_same(scan_position_vectors(payload, now), want);
  }
  EXPECT_GT(total, 500u);  // the model did see real matches
}
