/*
 * Turns the shared source state into the status event and applies the helper's status texts to it;
 * the millisecond counter here is the clock that position times are stamped with.
 */
#include "live/positions/turbo.hpp"

#include <cmath>

namespace live {

std::uint32_t Turbo::ms_since_start(Clock::time_point now) const {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start_).count();
  // A span that comes out negative is clamped to 0. Narrowing through 64 bits to 32 makes the
  // counter wrap rather than saturate.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(elapsed < 0 ? 0 : elapsed));
}

Json turbo_status_json(const Turbo& turbo, bool admin, bool refused, std::uint32_t now_ms) {
  const bool ligado = turbo.ligado.load();
  const double hz = turbo.hz();
  // Unsigned subtraction, so a counter that wrapped between the position and now still gives the
  // true gap: 200 minus 4294967000 is 496 ms.
  const std::uint32_t since_position = now_ms - turbo.last_position_ms.load();
  return Json{{"admin", admin},
              {"ajudante", turbo.ajudante.load()},
              {"confiavel", true},
              {"hz", std::isfinite(hz) ? Json(hz) : Json(nullptr)},
              {"jogo", turbo.jogo.load()},
              {"ligado", ligado},
              {"negado", turbo.negado.load()},
              {"recusou", refused},
              {"vivo", ligado && turbo.had_position.load() && since_position < 1500}};
}

void apply_status_text(Turbo& turbo, std::string_view text) {
  if (text == "ligado") {
    turbo.ajudante = true;
  } else if (text.starts_with("jogo ")) {
    turbo.jogo = text.size() > 5 && text.ends_with("aberto");
  }
}

}  // namespace live
