// game-scene: writes pictures of game frames (binary PPM) for the fake game
// to show, so tests can put a HUD or a map screen in front of the program.
//
//   game-scene hud WIDTH HEIGHT STAMINA HUNGER THIRST OUT.ppm
//   game-scene map WIDTH HEIGHT X Y OUT.ppm
//
// Each subcommand lives in a file of its own (see scene_commands.hpp).

#include <charconv>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "scene_commands.hpp"

namespace game_scene {
namespace {

struct Entry {
  std::string usage;
  SceneMain run;
};

std::map<std::string, Entry, std::less<>>& commands() {
  static std::map<std::string, Entry, std::less<>> table;
  return table;
}

}  // namespace

SceneCommand::SceneCommand(std::string_view name, std::string_view usage, SceneMain run) {
  commands().emplace(std::string(name), Entry{std::string(usage), std::move(run)});
}

bool parse_int(std::string_view text, int& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace game_scene

int main(int argc, char** argv) {
  std::vector<std::string_view> words(argv + 1, argv + argc);
  auto& table = game_scene::commands();
  if (words.empty() || !table.contains(words[0])) {
    std::cerr << "usage:\n";
    for (const auto& [name, entry] : table) std::cerr << "  game-scene " << entry.usage << "\n";
    return 2;
  }
  const auto& entry = table.find(words[0])->second;
  return entry.run(std::span<const std::string_view>(words).subspan(1));
}
