#pragma once
// The program's own listeners of three page events, which turn them into the
// process-wide values the live-data threads read, and the delayed web-view
// lock-down. The listeners run on whatever thread emits the event, so they
// only touch atomics (and the re-send of the last live state).

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>

#include "core/flags.hpp"

// When live coordinates were last sent, on the map-screen button's clock; 0 = never.
inline std::atomic<std::uint64_t> LAST_COORD_EVENT_MS{0};
// The game's tab bar is up.
inline std::atomic<bool> TAB_BAR_SEEN{false};
// The two one-shot report flags of the position cross-check.
inline std::array<std::atomic<bool>, 2> TAB_REPORT_ARMED{};

// "mapajogo": an object whose `aberto` is a boolean sets PANEL_PAGE_OPEN; on
// its rising edge the panel's page is sent the last live state. Anything else
// clears the flag.
void on_mapajogo_event(std::string_view payload_text,
                       const std::function<void(std::string_view label)>& reemit_last_state);

// "coord-update": only the time is kept; the payload is not read.
void on_coord_update_event(std::uint64_t tabbtn_now_ms);

// "tab-jogo": the text true (Unicode white space around it allowed) sets
// TAB_BAR_SEEN and, on its rising edge, clears both report flags; anything
// else clears TAB_BAR_SEEN.
void on_tab_jogo_event(std::string_view payload_text);

// The windows whose browser features are switched off 1.2 s after set-up,
// in this order. The gate window is not among them.
inline constexpr std::array<std::string_view, 6> lock_down_labels{"main",  "minimap", "coords",
                                                                  "stats", "tabbtn",  "mapajogo"};

// The body of the one-shot lock-down thread: waits `delay_ms`, then for each
// label above that names an existing window asks `lock_down` (which posts
// the work to the main thread) to switch that web view's features off.
void lock_down_webviews_later(const std::function<bool(std::string_view)>& has_window,
                              const std::function<void(std::string_view)>& lock_down,
                              unsigned delay_ms = 1200);
