#pragma once
// The 17 background threads the set-up starts, in the order it starts them.
// The program fills every entry; an empty one is skipped, so a test can run
// the set-up with only the threads it drives.

#include <array>
#include <functional>
#include <string_view>

// The body each thread runs; every entry already holds what it needs.
struct ThreadEntries {
  std::function<void()> main_window_watch_loop;    // 1
  std::function<void()> start_reading_helper;      // 2
  std::function<void()> giro_raw_mouse_loop;       // 3
  std::function<void()> giro_heading_loop;         // 4
  std::function<void()> status_read_loop;          // 5
  std::function<void()> game_focus_loop;           // 6
  std::function<void()> tab_screen_detect_loop;    // 7
  std::function<void()> tabbtn_place_loop;         // 8
  std::function<void()> tabpos_ocr_loop;           // 9
  std::function<void()> vivo_read_loop;            // 10
  std::function<void()> map_rotation_hotkey_loop;  // 11
  std::function<void()> lock_down_webviews_later;  // 12
  std::function<void()> game_monitor_loop;         // 13
  std::function<void()> diag_worker_loop;          // 14
  std::function<void()> game_version_loop;         // 15
  std::function<void()> open_abertura_later;       // 16
  std::function<void()> portao_gate_loop;          // 17
};

struct SetupThread {
  int number;
  std::string_view name;  // empty: an unnamed thread, whose failure to start ends the process
  std::function<void()> ThreadEntries::*entry;
  // What the system's thread list shows (at most 15 bytes): every thread has
  // one, so a profile tells each loop's cost apart, unnamed ones included.
  std::string_view label;
};

inline const std::array<SetupThread, 17> setup_threads{{
    {1, "envio-vigia", &ThreadEntries::main_window_watch_loop, "envio-vigia"},
    {2, "", &ThreadEntries::start_reading_helper, "rede-inicio"},
    {3, "giro-mouse", &ThreadEntries::giro_raw_mouse_loop, "giro-mouse"},
    {4, "giro-saida", &ThreadEntries::giro_heading_loop, "giro-saida"},
    {5, "", &ThreadEntries::status_read_loop, "temp-dados"},
    {6, "", &ThreadEntries::game_focus_loop, "foco-jogo"},
    {7, "", &ThreadEntries::tab_screen_detect_loop, "tela-tab"},
    {8, "", &ThreadEntries::tabbtn_place_loop, "tabbtn"},
    {9, "", &ThreadEntries::tabpos_ocr_loop, "tabpos-ocr"},
    {10, "vivo", &ThreadEntries::vivo_read_loop, "vivo"},
    {11, "", &ThreadEntries::map_rotation_hotkey_loop, "tecla-giro"},
    {12, "", &ThreadEntries::lock_down_webviews_later, "trava-webviews"},
    {13, "", &ThreadEntries::game_monitor_loop, "jogo-monitor"},
    {14, "diag", &ThreadEntries::diag_worker_loop, "diag"},
    {15, "versao-jogo", &ThreadEntries::game_version_loop, "versao-jogo"},
    {16, "", &ThreadEntries::open_abertura_later, "abertura-depois"},
    {17, "portao", &ThreadEntries::portao_gate_loop, "portao"},
}};

// Starts `body` on a detached thread that the system lists as `label`.
// Returns false when a named thread (`name` not empty) cannot be started; an
// unnamed one that cannot be started ends the process.
bool start_detached_thread(std::string_view name, std::string_view label, std::function<void()> body);
