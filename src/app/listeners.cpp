/*
 * Turns three page events into process-wide atomics and runs the delayed web-view lock-down. The
 * "mapajogo" handler keeps the panel-open flag and, on its rising edge, asks for the last live
 * state. The "tab-jogo" handler re-arms the cross-check report flags.
 */
#include "app/listeners.hpp"

#include <chrono>
#include <thread>

#include "common/json.hpp"
#include "common/text.hpp"
#include "live/positions/map_crosscheck.hpp"

void on_mapajogo_event(std::string_view payload_text,
                       const std::function<void(std::string_view label)>& reemit_last_state) {
  const auto payload = json_parse(payload_text);
  if (payload && payload->is_object() && payload->contains("aberto") && (*payload)["aberto"].is_boolean()) {
    const bool open = (*payload)["aberto"].get<bool>();
    // exchange returns the previous value, so only a false-to-true change re-sends the state.
    const bool was_open = PANEL_PAGE_OPEN.exchange(open);
    if (open && !was_open && reemit_last_state) reemit_last_state("mapajogo");
    return;
  }
  // Invalid JSON, a non-object, or a missing or non-boolean "aberto" all count as closed.
  PANEL_PAGE_OPEN.exchange(false);
}

void on_coord_update_event(std::uint64_t tabbtn_now_ms) { LAST_COORD_EVENT_MS.store(tabbtn_now_ms); }

void on_tab_jogo_event(std::string_view payload_text) {
  if (trim_white_space(payload_text) != "true") {
    TAB_BAR_SEEN.store(false);
    return;
  }
  // The edge comes from the exchange, so of two emitters only one sees it.
  if (!TAB_BAR_SEEN.exchange(true)) {
    TAB_REPORT_ARMED[0].store(false);
    TAB_REPORT_ARMED[1].store(false);
    // The shared report flags are re-armed on the same edge.
    live::tab_report_flags().rearm();
  }
}

void lock_down_webviews_later(const std::function<bool(std::string_view)>& has_window,
                              const std::function<void(std::string_view)>& lock_down, unsigned delay_ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
  // Windows are checked only after the delay, so a label with no window at that moment is skipped.
  for (const auto label : lock_down_labels)
    if (has_window(label)) lock_down(label);
}
