/*
 * Maps each command name sent by a page to a row that reads its parameters through Args and calls
 * the matching body. dispatch_command finds the row by name, builds Args from the invocation, runs
 * the row and turns any std::exception into a rejection. It then sends the row's result, unless
 * the row returned nothing because the body answers on its own. A false return means the name is
 * unknown, so the caller chooses the answer; make_command_handler rejects such names as "not
 * found".
 */
#include "app/commands/dispatcher.hpp"

#include <exception>
#include <optional>
#include <utility>

#include "app/commands/args.hpp"
#include "app/commands/bodies.hpp"
#include "app/map_prefs.hpp"

namespace commands {
namespace {

using shell::CommandResult;
using shell::Respond;

// Nothing: the body answers by itself, later or never.
using Outcome = std::optional<CommandResult>;
using Run = Outcome (*)(Context&, Args&, const Respond&);

// run is a captureless lambda from ROW, converted to a plain function pointer so the whole table
// can be a constant array.
struct Row {
  std::string_view name;
  Run run;
};

CommandResult reply(Json value) { return CommandResult::reply(std::move(value)); }
// One shared null answer, used by rows whose body has no result value.
const CommandResult null_reply = CommandResult::reply(nullptr);

// The table. Each row takes its parameters in table order (the calling
// window first), then runs its body only when every parameter was taken.
#define ROW(name, ...) \
  Row { name, [](Context& c, Args& a, const Respond& respond) -> Outcome { \
    (void)c; (void)a; (void)respond; __VA_ARGS__ } }
// Placed after all of a row's reads: because Args stops at its first failure, later reads only
// return defaults, and GUARD rejects with that first error before the body runs.
#define GUARD if (a.failed()) return CommandResult::reject(a.error());

// The count 51 is repeated in command_names and must change with the rows. Rows returning
// std::nullopt hand the page's answer to the body or hook; rows like ov_drag_move, ov_marca and
// giro_qa read parameters only so a malformed call is rejected, then reply with a fixed value.
const std::array<Row, 51> table{{
    ROW("get_settings", return reply(get_settings(c));),
    ROW("get_lang", return reply(get_lang(c));),
    ROW("set_setting", auto key = a.text("key"); auto value = a.any("value"); GUARD
        return set_setting(c, key, value);),
    ROW("get_dino", return reply(get_dino(c));),
    ROW("turbo_get", return reply(turbo_get(c));),
    ROW("get_themes", return reply(get_themes());),
    ROW("get_theme_vars", auto id = a.text("id"); GUARD return reply(get_theme_vars(c, id));),
    ROW("set_display_theme", auto id = a.text("id"); auto theme = a.text("themeId"); GUARD
        return reply(set_display_theme(c, id, theme));),
    ROW("get_display_opacity", auto id = a.text("id"); GUARD return reply(get_display_opacity(c, id));),
    ROW("set_display_opacity", auto id = a.text("id"); auto v = a.number("v"); GUARD
        return reply(set_display_opacity(c, id, v));),
    ROW("save_layout", save_layout(c); return null_reply;),
    ROW("get_monitors", return reply(get_monitors(c));),
    ROW("preview_displays", auto ms = a.optional_count("ms"); GUARD preview_displays(c, ms);
        return null_reply;),
    ROW("tabbtn_largura", auto u = a.number("u"); GUARD tabbtn_largura(c, u); return null_reply;),
    ROW("pedir_admin", pedir_admin(c, respond); return std::nullopt;),
    ROW("abrir_jogo", abrir_jogo(c); return null_reply;),
    ROW("ajustar_modo_tela", auto restart = a.boolean("reiniciar"); GUARD
        return reply(ajustar_modo_tela(c, restart));),
    ROW("portao_reiniciar", portao_reiniciar(c); return std::nullopt;),
    ROW("ui_erro", auto window = a.window(); auto msg = a.text("msg"); GUARD ui_erro(c, window, msg);
        return null_reply;),
    ROW("pick_map", return null_reply;),
    ROW("get_map_src", return null_reply;),
    ROW("get_map_prefs", return reply(map_prefs_read(c.settings()));),
    ROW("set_map_prefs", auto patch = a.any("patch"); GUARD
        return reply(map_prefs_update(c.settings(), c.shell, patch));),
    ROW("set_monitor", auto idx = a.any("idx"); GUARD set_monitor(c, idx); return null_reply;),
    ROW("reset_layout", reset_layout(c); return null_reply;),
    ROW("show_display", auto id = a.text("id"); auto on = a.boolean("on"); GUARD show_display(c, id, on);
        return null_reply;),
    ROW("arrange_mode", auto on = a.boolean("on"); GUARD arrange_mode(c, on); return null_reply;),
    ROW("ov_drag_move", a.integer("dx"); a.integer("dy"); GUARD return null_reply;),
    ROW("ov_end_drag", return null_reply;),
    ROW("ov_auto_size", auto window = a.window(); auto h = a.number("h"); GUARD ov_auto_size(c, window, h);
        return null_reply;),
    ROW("ov_folga", auto window = a.window(); auto l = a.number("l"); auto t = a.number("t");
        auto r = a.number("r"); auto b = a.number("b"); GUARD ov_folga(c, window, l, t, r, b);
        return null_reply;),
    ROW("ov_dev", return reply(false);),
    ROW("ov_marca", a.window(); a.text("evt"); a.number("t"); GUARD return null_reply;),
    ROW("tabbtn_clique", tabbtn_clique(c, respond); return std::nullopt;),
    ROW("tabbtn_estado", return reply(tabbtn_estado(c));),
    ROW("mapajogo_fechar", mapajogo_fechar(c); return null_reply;),
    ROW("mapajogo_folga", auto px = a.number("px"); GUARD mapajogo_folga(c, px); return null_reply;),
    ROW("diagnostico", return reply(diagnostico(c));),
    ROW("limpar_dados", c.hooks.limpar_dados(respond); return std::nullopt;),
    ROW("desinstalar", c.hooks.desinstalar(respond); return std::nullopt;),
    ROW("abrir_link", auto url = a.text("url"); GUARD return reply(abrir_link(c, url));),
    ROW("get_modo_tela", return reply(get_modo_tela(c));),
    ROW("get_remote_config", return reply(get_remote_config());),
    ROW("vivo_consumo", return reply(vivo_consumo(c));),
    ROW("giro_qa", a.text("linhas"); GUARD return reply(false);),
    ROW("portao_estado", return reply(portao_estado(c));),
    ROW("portao_tentar", portao_tentar(c); return null_reply;),
    ROW("portao_sair", portao_sair(c); return null_reply;),
    ROW("diag_estado", return reply(c.gate.cmd_diag_estado());),
    ROW("diag_aceitar", return reply(c.gate.cmd_diag_aceitar());),
    ROW("diag_ligar", auto on = a.boolean("ligado"); GUARD return reply(c.gate.cmd_diag_ligar(on));),
}};

#undef GUARD
#undef ROW

// Linear scan in table order, so if a name appeared twice the first row would win.
const Row* find_row(std::string_view name) {
  for (const auto& row : table) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

}  // namespace

// Filled from the table during static initialisation and kept in the same order as the rows.
const std::array<std::string_view, 51> command_names = [] {
  std::array<std::string_view, 51> names{};
  for (std::size_t i = 0; i < table.size(); ++i) names[i] = table[i].name;
  return names;
}();

bool dispatch_command(Context& context, const shell::Invocation& invocation, const Respond& respond) {
  const Row* row = find_row(invocation.command);
  if (!row) return false;
  // Args keeps references into the invocation, so it must not outlive this call.
  Args args(invocation.command, invocation.args, invocation.window);
  Outcome outcome;
  try {
    // Only exceptions derived from std::exception are turned into a rejection; any other exception
    // propagates to the caller.
    outcome = row->run(context, args, respond);
  } catch (const std::exception& error) {
    // A body's unexpected failure still answers the page instead of leaving
    // its call pending or taking the event loop down.
    outcome = CommandResult::reject(std::string("erro interno: ") + error.what());
  }
  // An empty outcome means the body already has the responder, so nothing is sent here.
  if (outcome) respond(std::move(*outcome));
  return true;
}

// Capturing the shared_ptr by value keeps the context alive for as long as the handler exists;
// unknown names get this function's own "not found" rejection.
shell::CommandHandler make_command_handler(std::shared_ptr<Context> context) {
  return [context](const shell::Invocation& invocation, Respond respond) {
    if (!dispatch_command(*context, invocation, respond)) {
      respond(CommandResult::reject("command " + invocation.command + " not found"));
    }
  };
}

}  // namespace commands
