// The position-vector scan runs on every outgoing game payload, so its cost
// per byte is what the companion costs while the game runs. The memcpy
// figures beside it are the machine's own copy rate in the same run, as the
// physical reference.

#include "live/positions/position_scan.hpp"

#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void put_bits(Bytes& bytes, std::uint64_t pos, std::uint64_t value, unsigned width) {
  for (unsigned i = 0; i < width; ++i, ++pos) {
    if (pos / 8 >= bytes.size()) return;
    const auto bit = static_cast<std::uint8_t>(1u << (pos % 8));
    bytes[pos / 8] = static_cast<std::uint8_t>(((value >> i) & 1) ? bytes[pos / 8] | bit
                                                                   : bytes[pos / 8] & ~bit);
  }
}

// Random bytes, like the game's mostly compressed traffic; with `positions`,
// three whole position patterns (clock, k = 2, w = 22) are planted in it.
Bytes game_payload(std::size_t size, bool positions) {
  std::mt19937 rng(static_cast<std::uint32_t>(size));
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  if (positions && size >= 40) {
    for (std::uint64_t at : {std::uint64_t{3}, size * 8 / 3, size * 8 - 160}) {
      put_bits(bytes, at, std::bit_cast<std::uint32_t>(42.5f), 32);
      put_bits(bytes, at + 32, 64 + 2, 7);
      const std::uint64_t p = at + 39 + 6;
      put_bits(bytes, p, 64 + 22, 7);
      put_bits(bytes, p + 7, 1500000, 22);
      put_bits(bytes, p + 29, static_cast<std::uint64_t>(-1200000) & 0x3FFFFF, 22);
      put_bits(bytes, p + 51, 4000, 22);
    }
  }
  return bytes;
}

void BM_ScanPositionVectors(benchmark::State& state) {
  const bool positions = state.range(1) != 0;
  const Bytes payload = game_payload(static_cast<std::size_t>(state.range(0)), positions);
  std::size_t found = 0;
  for (auto _ : state) {
    const auto candidates = scan_position_vectors(payload, 1'700'000'000.0);
    found = candidates.size();
    benchmark::DoNotOptimize(candidates.data());
  }
  state.counters["candidates"] = static_cast<double>(found);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ScanPositionVectors)
    ->ArgNames({"bytes", "positions"})
    ->ArgsProduct({{40, 100, 300, 600, 1000, 1400}, {0, 1}});

void BM_Memcpy(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const Bytes from = game_payload(size, false);
  Bytes to(size);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), size);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
// Game-sized copies stay in the cache; 64 MiB shows the memory's own rate.
BENCHMARK(BM_Memcpy)->ArgName("bytes")->Arg(1400)->Arg(64 << 20);

}  // namespace
