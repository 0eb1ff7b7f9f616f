// The game watch runs all the time the program does: the process search once
// a second (the monitor loop) and the foreground test every 400 ms (the focus
// loop). The reference beside the search is a bare listing of /proc's process
// folders in the same run: the least any search through /proc costs.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "live/game_files/game_settings_file.hpp"
#include "platform/game_process.hpp"

namespace {

void BM_ListProcFolders(benchmark::State& state) {
  for (auto _ : state) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      count += std::isdigit(static_cast<unsigned char>(entry.path().filename().string()[0])) ? 1 : 0;
    }
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(BM_ListProcFolders);

void BM_FindGameProcess(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(find_game_process());
}
BENCHMARK(BM_FindGameProcess);

void BM_ProcessIsGame(benchmark::State& state) {
  const auto self = static_cast<std::int64_t>(::getpid());
  for (auto _ : state) benchmark::DoNotOptimize(process_is_game(self));
}
BENCHMARK(BM_ProcessIsGame);

void BM_ParseFullscreenMode(benchmark::State& state) {
  std::string ini = "[/Script/Engine.GameUserSettings]\r\n";
  for (int i = 0; i < 60; ++i) ini += "SomeSetting" + std::to_string(i) + "=True\r\n";
  ini += "FullscreenMode=1\r\n";
  for (auto _ : state) benchmark::DoNotOptimize(live::parse_fullscreen_mode(ini));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ini.size()));
}
BENCHMARK(BM_ParseFullscreenMode);

}  // namespace
