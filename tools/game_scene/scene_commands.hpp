#pragma once
// The subcommands of game-scene. Each lives in a *_command.cpp file of its
// own and registers itself with a static SceneCommand, so a new scene is one
// new file.

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace game_scene {

// Runs with the words after the subcommand's name; returns the exit code
// (2 for a usage error, after writing the usage to stderr).
using SceneMain = std::function<int(std::span<const std::string_view> args)>;

struct SceneCommand {
  SceneCommand(std::string_view name, std::string_view usage, SceneMain run);
};

// Parses a whole decimal integer; false for anything else.
bool parse_int(std::string_view text, int& value);

}  // namespace game_scene
