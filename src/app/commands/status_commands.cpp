// Links, the game's window mode, the status-bar reader's cost and the gate
// window's commands.

#include <cmath>
#include <filesystem>
#include <system_error>

#include "app/commands/bodies.hpp"
#include "app/exits.hpp"
#include "config/services.hpp"

namespace commands {

const std::array<std::string, 3> allowed_link_hosts{
    config::link_site_host, config::link_donation_host, std::string("www.") + config::link_donation_host};

namespace {

// Only printable ASCII without space is allowed, minus quotes, backslash, angle brackets, caret,
// backtick, braces and pipe. Controls, spaces and every non-ASCII byte are refused.
bool is_link_byte(unsigned char byte) {
  if (byte < 0x21 || byte > 0x7E) return false;
  switch (byte) {
    case '"': case '\'': case '\\': case '<': case '>': case '^': case '`': case '{': case '|': case '}':
      return false;
    default:
      return true;
  }
}

bool is_allowed_link(std::string_view url) {
  if (url.empty() || url.size() >= 300) return false;
  for (char ch : url) {
    if (!is_link_byte(static_cast<unsigned char>(ch))) return false;
  }
  constexpr std::string_view scheme = "https://";
  if (!url.starts_with(scheme)) return false;
  std::string_view rest = url.substr(scheme.size());
  const std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  for (const std::string& allowed : allowed_link_hosts) {
    if (host == allowed) return true;
  }
  return false;
}

// NaN and infinity become null, since JSON numbers cannot hold them.
Json finite_or_null(float value) {
  return std::isfinite(value) ? Json(static_cast<double>(value)) : Json(nullptr);
}

}  // namespace

bool abrir_link(Context& c, std::string_view url) {
  // A refused link never reaches the shell, and the page learns of it only through the false
  // result.
  if (!is_allowed_link(url)) return false;
  c.shell.open_uri(url);  // its own outcome is not the page's concern
  return true;
}

Json get_modo_tela(Context& c) {
  bool exists = false;
  if (const auto path = c.live.game_user_settings_path()) {
    std::error_code ec;
    // The error_code overload keeps a filesystem error from throwing; such an error counts as not
    // existing.
    exists = std::filesystem::exists(*path, ec);
  }
  const auto mode = c.live.read_fullscreen_mode();
  return Json{
      {"existe", exists},
      {"modo", mode ? Json(*mode) : Json(nullptr)},
      {"jogo", c.live.find_game_process().has_value()},
  };
}

Json get_remote_config() {
  return Json{{"flags", Json::object()},   {"loadingPhrases", Json::object()}, {"notice", nullptr},
              {"strings", Json::object()}, {"theme", Json::object()}};
}

Json vivo_consumo(Context& c) {
  const live::VivoFigures figures = c.live.vivo_figures().value_or(live::VivoFigures{});
  // Single precision throughout, as the reader keeps its figures.
  const float ms_per_reading = figures.cost_us / 1000.0f;
  // An interval of zero or less is taken as 5 readings per second. Example: cost_us 800 and
  // interval_ms 200 give 0.8 ms per reading and 5 per second, so 4 ms of work per second.
  const float per_second = figures.interval_ms > 0 ? 1000.0f / figures.interval_ms : 5.0f;
  // Dividing ms-per-second by 10 gives a percent of one second: 4 ms per second is 0.4.
  const float cpu = ms_per_reading * per_second / 10.0f;
  return Json{
      {"msPorLeitura", finite_or_null(ms_per_reading)},
      {"leiturasPorSegundo", finite_or_null(per_second)},
      {"cpuPct", finite_or_null(cpu)},
      {"ramMb", 0.3},
      {"gpuMb", 0.0},
      {"leituras", figures.readings},
      {"hudAchado", figures.hud_scale.has_value()},
      {"escala", figures.hud_scale ? finite_or_null(*figures.hud_scale) : Json(nullptr)},
      {"visivel", c.live.vivo_bars_seen()},
  };
}

Json portao_estado(Context& c) { return c.gate.gate_snapshot(); }

void portao_tentar(Context& c) {
  // The edit runs before the wake, so the woken gate sees the cleared pause and a tentativa of at
  // most 7.
  c.gate.edit_gate_state([](gate::GateState& state) {
    state.pausado = false;
    if (state.tentativa >= 8) state.tentativa = 7;
  });
  c.gate.wake_gate();
}

void portao_sair(Context& c) {
  c.hooks.log("portao", "fechado pela tela do portao");
  exit_application(c.shell, 0);
}

}  // namespace commands
