// What one game payload costs the reading thread once the player's phase is
// locked: the datagram check, the scan, the tracking and the building of the
// coordinate event (pages replaced by a counter). The scan alone on the same
// payload, in the same run, is the reference the rest is measured against.

#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "live/positions/network_source.hpp"
#include "live/positions/position_scan.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

const HelperToken token{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

void put_bits(Bytes& b, std::uint64_t pos, std::uint64_t value, unsigned width) {
  for (unsigned i = 0; i < width; ++i, ++pos) {
    const auto bit = static_cast<std::uint8_t>(1u << (pos % 8));
    b[pos / 8] = static_cast<std::uint8_t>(((value >> i) & 1) ? b[pos / 8] | bit : b[pos / 8] & ~bit);
  }
}

// A game payload of `size` random bytes with the player's vector near its start.
Bytes game_payload(std::size_t size, float clock) {
  Bytes b(size);
  std::mt19937 random(7);
  for (auto& byte : b) byte = static_cast<std::uint8_t>(random());
  put_bits(b, 3, std::bit_cast<std::uint32_t>(clock), 32);
  put_bits(b, 35, 64 + 1, 7);
  put_bits(b, 45, 64 + 20, 7);
  const std::int64_t c[3] = {300050, -200025, 5000};
  for (unsigned i = 0; i < 3; ++i) put_bits(b, 52 + 20 * i, static_cast<std::uint64_t>(c[i]), 20);
  return b;
}

Bytes datagram_of(const Bytes& payload) {
  Bytes d(token.begin(), token.end());
  d.push_back(0);
  d.insert(d.end(), payload.begin(), payload.end());
  return d;
}

class CountingEmitter : public Emitter {
 public:
  bool emit(std::string_view, const Json& payload) override {
    count += payload.size();
    return true;
  }
  std::size_t count = 0;
};

void BM_ScanOnly(benchmark::State& state) {
  const Bytes payload = game_payload(static_cast<std::size_t>(state.range(0)), 20.0f);
  for (auto _ : state) benchmark::DoNotOptimize(scan_position_vectors(payload, 1000.0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_DatagramToCoordinateEvent(benchmark::State& state) {
  live::Turbo turbo;
  CountingEmitter pages;
  live::DatagramReader reader(turbo, token, pages, live::PositionOutputs{}, [] { return Json::object(); });
  const auto size = static_cast<std::size_t>(state.range(0));
  // 60 payloads a second whose game clock runs with the wall clock; after
  // 240 s the clock starts again from 10 s, which leaves the phase unchanged.
  constexpr std::size_t cycle = 240 * 60;
  std::vector<Bytes> datagrams;
  datagrams.reserve(cycle);
  for (std::size_t i = 0; i < cycle; ++i) {
    datagrams.push_back(datagram_of(game_payload(size, static_cast<float>(10.0 + static_cast<double>(i) / 60))));
  }
  std::size_t i = 0;
  double wall = 1000.0;
  std::uint32_t ms = 0;
  for (int warm = 0; warm < 300; ++warm, ++i, wall += 1.0 / 60, ms += 16) {
    reader.handle(datagrams[i % cycle], wall, ms);
  }
  for (auto _ : state) {
    reader.handle(datagrams[i % cycle], wall, ms);
    ++i;
    wall += 1.0 / 60;
    ms += 16;
  }
  if (!reader.tracker().locked()) state.SkipWithError("the tracker did not lock");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  benchmark::DoNotOptimize(pages.count);
}

BENCHMARK(BM_ScanOnly)->Arg(24)->Arg(200)->Arg(1200);
BENCHMARK(BM_DatagramToCoordinateEvent)->Arg(24)->Arg(200)->Arg(1200);

}  // namespace
