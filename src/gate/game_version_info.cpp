/*
 * Turns a GameVersionInfo into the JSON object the pages read and into a one-line log text.
 */
#include "gate/game_version_info.hpp"

#include "common/text.hpp"

Json game_version_json(const GameVersionInfo& info) {
  return Json{{"atualizado", info.updated},
              {"build", info.build_known ? Json(std::to_string(info.build)) : Json(nullptr)},
              {"fonte", info.source},
              {"versao", info.version ? Json(*info.version) : Json(nullptr)}};
}

std::string game_version_log_text(const GameVersionInfo& info) {
  std::string line = "jogo ";
  // Only the version passes through log_safe, since it comes from the game's log.
  line.append(info.version ? log_safe(*info.version) : "?");
  line.append(" build ").append(info.build_known ? std::to_string(info.build) : "?");
  line.append(" (").append(info.source.empty() ? "-" : info.source).append(")");
  return line;
}
