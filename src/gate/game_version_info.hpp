#pragma once
// GameVersionInfo: which version and Steam build of the game is installed,
// as the pages, the gate snapshot and the policy request see it.

#include <cstdint>
#include <optional>
#include <string>

#include "common/json.hpp"

struct GameVersionInfo {
  bool build_known = false;
  std::uint64_t build = 0;             // meaningful only when known
  std::optional<std::string> version;  // such as 0.19.52.8
  std::string source;                  // "jogo", "steam" or "" (no version)
  bool updated = false;                // Steam updated to a build of unknown version
  bool operator==(const GameVersionInfo&) const = default;
};

// {"atualizado", "build" (decimal text or null), "fonte", "versao" (or null)}.
Json game_version_json(const GameVersionInfo& info);

// "jogo <version|?> build <build|?> (<source|->)".
std::string game_version_log_text(const GameVersionInfo& info);
