/*
 * Carries out the panel's open, close and focus rules against a PanelWindow and the shared flags.
 * PANEL_GEN rises on every open and close, which lets close_map_panel's delayed hide skip itself
 * when anything has happened since.
 */
#include "live/map_button/map_panel.hpp"

#include <algorithm>
#include <cmath>

#include "live/map_button/map_button_state.hpp"
#include "live/map_button/panel_rules.hpp"

namespace live {
namespace {

Json number_or_null(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

}  // namespace

void toggle_map_panel(PanelWindow& window, const PanelInputs& in) {
  if (PANEL_OPEN.load()) {
    close_map_panel(window, true, in.now_ms);
    window.log("painel fechado pelo botao");
    return;
  }
  if (!in.displays_allowed) return;
  // E.g. a blur-close at 1000 ms drops a click at 1200 ms, while a click at 1300 ms opens the
  // panel.
  if (click_debounced(PANEL_BLUR_CLOSE_MS.load(), in.now_ms)) return;
  if (!in.game) {
    window.log("painel: sem retangulo do jogo");
    return;
  }
  if (!window.ensure()) {
    window.log("painel: nao deu para criar");
    return;
  }
  double scale = window.scale();
  if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
  PanelRect rect = map_panel_rect(*in.game, scale, in.margin);
  rect.width = std::max(rect.width, 1);
  rect.height = std::max(rect.height, 1);
  window.place(rect);

  // FOCUS_SEEN is cleared before the window takes focus, so a blur that arrives before the new
  // focus event cannot close the fresh panel.
  PANEL_FOCUS_SEEN.store(false);
  PANEL_OPENED_MS.store(in.now_ms);
  PANEL_OPEN.store(true);
  PANEL_GEN.fetch_add(1);

  Json origin = nullptr;
  if (const auto o = panel_origin(*in.game, rect, in.button_width, scale)) {
    origin = Json::array({number_or_null(o->first), number_or_null(o->second)});
  }
  window.set_webview_visible(true);
  window.emit(Json{{"aberto", true}, {"origem", origin}});
  window.show_and_focus();
  window.raise_button();
  window.emit_button_state();
  window.log("painel aberto pelo botao");
}

void close_map_panel(PanelWindow& window, bool refocus_game, std::uint64_t now_ms) {
  // exchange lets exactly one caller through for each open; later calls return at once.
  if (!PANEL_OPEN.exchange(false)) return;
  PANEL_CLOSED_MS.store(now_ms);
  // The counter's new value. The delayed hide runs only if no open or close has moved it since and
  // the panel is still closed.
  const std::uint64_t generation = PANEL_GEN.fetch_add(1) + 1;
  window.emit(Json{{"aberto", false}});
  if (refocus_game) window.refocus_game();
  window.emit_button_state();
  window.after(110, [&window, generation] {
    if (PANEL_GEN.load() != generation || PANEL_OPEN.load()) return;
    window.hide();
    window.set_webview_visible(false);
  });
}

bool on_panel_window_event(PanelWindow& window, PanelEvent event, std::uint64_t now_ms) {
  switch (event) {
    case PanelEvent::close_requested:
      close_map_panel(window, true, now_ms);
      return true;
    case PanelEvent::focused:
      PANEL_FOCUS_SEEN.store(true);
      return false;
    case PanelEvent::unfocused:
      // A blur closes the panel only after this open has actually had the focus.
      if (PANEL_OPEN.load() && PANEL_FOCUS_SEEN.load()) {
        PANEL_BLUR_CLOSE_MS.store(now_ms);
        close_map_panel(window, false, now_ms);
        window.log("painel fechado: clique fora");
      }
      return false;
    case PanelEvent::other:
      return false;
  }
  return false;
}

}  // namespace live
