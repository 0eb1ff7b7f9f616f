#include "live/map_button/button_loop.hpp"

#include "live/map_button/map_button_state.hpp"
#include "live/overlays/overlay_windows.hpp"

namespace live {

void ButtonLoop::turn(const ButtonLoopPorts& p) {
  ++tick_;
  const std::uint64_t now = p.now_ms();
  const auto fg = p.foreground_window();
  if (fg != last_foreground_) {
    game_ = fg && p.game_in_foreground();
    last_foreground_ = fg;
  }
  const CursorVisibility cursor = game_ ? p.cursor_shown() : CursorVisibility::hidden;
  const bool cursor_shown = cursor == CursorVisibility::shown;

  bool found = false;
  switch (scan_choice({game_, cursor, last_tab_jogo_, tick_, PANEL_CLOSED_MS.load(), now})) {
    case ScanChoice::skip:
      break;
    case ScanChoice::reuse:
      found = runs_.last_found();
      break;
    case ScanChoice::scan:
      if (const auto client = fg ? p.client_rect(*fg) : std::nullopt) {
        if (const auto colour = p.scan(*client, p.button_width())) {
          found = true;
          if (TABBTN_COLOR.set(*colour)) p.emit_button_state();
        }
      }
      break;
  }
  const bool present = runs_.update(found, cursor_shown);
  const bool tab_jogo = tab_jogo_now(present, game_, p.last_coord_ms(), now);
  if (last_tab_jogo_ != tab_jogo) {
    last_tab_jogo_ = tab_jogo;
    p.emit_tab_jogo(tab_jogo);
    p.log(tab_jogo ? "tab-jogo=true" : "tab-jogo=false");
  }

  if (game_ && fg) {
    if (const auto client = p.client_rect(*fg)) {
      GAME_HWND.store(*fg);
      GAME_RECT.set(*client);
    }
  }
  if (tab_jogo) p.ensure_panel();
  if (const std::uint64_t opened = PANEL_OPENED_MS.load(); opened != panel_opened_ms_) {
    panel_opened_ms_ = opened;
    game_left_front_ = false;
  }
  if (PANEL_OPEN.load() && !game_) game_left_front_ = true;
  if (game_left_front_ &&
      game_took_panel_focus(PANEL_OPEN.load(), game_, PANEL_FOCUS_SEEN.load(), PANEL_OPENED_MS.load(), now)) {
    p.close_panel();
    p.log("painel fechado: o jogo voltou para a frente");
  }

  const bool want = button_wanted({p.displays_allowed(), tab_jogo, PANEL_OPEN.load(), game_, PANEL_CLOSED_MS.load(), now});
  if (const auto game = GAME_RECT.get(); want && game) {
    const double u = p.button_width();
    if (const auto place = button_place(*game, u)) {
      const double k = game->height / 1080.0;
      if (!placed_ || !(placed_->first == *place) || placed_->second != k) {
        p.place(*place);
        placed_ = {*place, k};
      }
    }
  }

  if (want != shown_) {
    last_change_ms_ = now;
    p.emit_button_state();
    const std::uint64_t generation = TABBTN_VIS_GEN.fetch_add(1) + 1;
    if (want) {
      p.show();
    } else {
      p.hide_later(generation);
    }
    shown_ = want;
  } else if (!shown_ && tick_ % 25 == 0 && elapsed_ms(now, last_change_ms_) >= 301 && p.button_visible()) {
    p.hide_now();
    p.log("botao visivel fora do Tab: escondido");
  }
}

bool ButtonLoop::ready_to_rest(const ButtonLoopPorts& p) {
  if (game_ || shown_ || last_tab_jogo_ != std::optional<bool>(false) || PANEL_OPEN.load()) return false;
  if (elapsed_ms(p.now_ms(), last_change_ms_) < 301) return false;  // a hide may still be on its way
  if (p.button_visible()) {
    p.hide_now();
    p.log("botao visivel fora do Tab: escondido");
  }
  return true;
}

}  // namespace live
