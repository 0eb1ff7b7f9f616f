#pragma once
// Game version detection: the version line of the game's log and the build
// of its Steam app manifest, combined with the known builds; run once at
// set-up and every 5 s on the thread "versao-jogo". Each pass re-reads only
// what changed.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "gate/game_version_info.hpp"
#include "gate/game_version_state.hpp"
#include "gate/known_builds.hpp"
#include "platform/environment.hpp"

struct GameVersionDeps {
  EnvLookup env = process_env;  // finds the Steam roots
  KnownBuilds* known = nullptr;
  std::function<Json()> read_jogo_builds;          // settings "jogoBuilds"
  std::function<void(Json)> write_jogo_builds;     // saves the settings
  std::function<void(std::string_view)> log;       // under "versao"
};

// One pass under the state's lock. Returns the new outcome when it differs
// from the one published last (and publishes it), else nothing.
std::optional<GameVersionInfo> detect_game_version(GameVersionState& state, const GameVersionDeps& deps);

// The outcome from what was read: the log's version wins while it is not
// older than Steam's last update of the build; else the known version of the
// build, if any.
GameVersionInfo version_outcome(const std::optional<std::string>& log_version, std::int64_t log_time_s,
                                bool build_known, std::uint64_t build, std::uint64_t update_time_s,
                                const std::optional<std::string>& known_version);

// "jogoBuilds" after learning (build, version): the key set, then only the 8
// largest build numbers kept among the keys that are numbers; every key text
// of a dropped number goes ("+123" and "0123" too); other keys stay.
Json learn_jogo_build(Json jogo_builds, std::uint64_t build, const std::string& version);

// The log's position under the game's LocalAppData.
inline constexpr std::string_view game_log_relative = "TheIsle/Saved/Logs/TheIsle.log";

// The thread "versao-jogo": every 5 s a pass; a new outcome is logged, sent
// as "jogo-versao" and re-sent inside the gate snapshot. Never returns.
[[noreturn]] void game_version_loop(GameVersionState& state, const GameVersionDeps& deps,
                                    const std::function<void(const GameVersionInfo&)>& on_new_outcome);
