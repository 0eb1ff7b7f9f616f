#pragma once
// The command bodies, each with its parameters already taken. Bodies that
// answer later (or never) take the responder; the others return their reply.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands/context.hpp"
#include "common/json.hpp"
#include "shell/shell.hpp"

namespace commands {

// --- settings, language and state ---
Json get_settings(Context& c);
Json get_lang(Context& c);
shell::CommandResult set_setting(Context& c, std::string_view key, const Json& value);
Json get_dino(Context& c);
Json turbo_get(Context& c);

// --- themes and opacity ---
Json get_themes();
Json get_theme_vars(Context& c, std::string_view id);
bool set_display_theme(Context& c, std::string_view id, std::string_view theme_id);
double get_display_opacity(Context& c, std::string_view id);
bool set_display_opacity(Context& c, std::string_view id, double v);

// --- layout, monitors, preview, button width ---
void save_layout(Context& c);
Json get_monitors(Context& c);
void preview_displays(Context& c, std::optional<std::uint64_t> ms);
void tabbtn_largura(Context& c, double u);

// --- elevation, game, restart ---
void pedir_admin(Context& c, shell::Respond respond);
void abrir_jogo(Context& c);
Json ajustar_modo_tela(Context& c, bool reiniciar);
void portao_reiniciar(Context& c);

// --- page error report ---
void ui_erro(Context& c, std::string_view window, std::string_view msg);

// --- overlays and map panel ---
void set_monitor(Context& c, const Json& idx);
void reset_layout(Context& c);
void show_display(Context& c, std::string_view id, bool on);
void arrange_mode(Context& c, bool on);
void ov_auto_size(Context& c, std::string_view window, double h);
void ov_folga(Context& c, std::string_view window, double l, double t, double r, double b);
void tabbtn_clique(Context& c, shell::Respond respond);
Json tabbtn_estado(Context& c);
void mapajogo_fechar(Context& c);
void mapajogo_folga(Context& c, double px);

// --- diagnostics report ---
std::string diagnostico(Context& c);

// --- links, status, gate ---
bool abrir_link(Context& c, std::string_view url);
Json get_modo_tela(Context& c);
Json get_remote_config();
Json vivo_consumo(Context& c);
Json portao_estado(Context& c);
void portao_tentar(Context& c);
void portao_sair(Context& c);

// Page text made safe for the log: at most `n` characters, control
// characters (U+0000..U+001F, U+007F..U+009F) turned into blanks.
std::string sanitize_text(std::string_view text, std::size_t n);

}  // namespace commands

namespace commands {

// The hosts abrir_link opens, compared byte for byte: the maker's site (bare
// domain only) and the donation site, with and without "www.".
extern const std::array<std::string, 3> allowed_link_hosts;

}  // namespace commands
