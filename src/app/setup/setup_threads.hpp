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
};

inline const std::array<SetupThread, 17> setup_threads{{
    {1, "envio-vigia", &ThreadEntries::main_window_watch_loop},
    {2, "", &ThreadEntries::start_reading_helper},
    {3, "giro-mouse", &ThreadEntries::giro_raw_mouse_loop},
    {4, "giro-saida", &ThreadEntries::giro_heading_loop},
    {5, "", &ThreadEntries::status_read_loop},
    {6, "", &ThreadEntries::game_focus_loop},
    {7, "", &ThreadEntries::tab_screen_detect_loop},
    {8, "", &ThreadEntries::tabbtn_place_loop},
    {9, "", &ThreadEntries::tabpos_ocr_loop},
    {10, "vivo", &ThreadEntries::vivo_read_loop},
    {11, "", &ThreadEntries::map_rotation_hotkey_loop},
    {12, "", &ThreadEntries::lock_down_webviews_later},
    {13, "", &ThreadEntries::game_monitor_loop},
    {14, "diag", &ThreadEntries::diag_worker_loop},
    {15, "versao-jogo", &ThreadEntries::game_version_loop},
    {16, "", &ThreadEntries::open_abertura_later},
    {17, "portao", &ThreadEntries::portao_gate_loop},
}};

// Starts `body` on a detached thread carrying `name` (when not empty).
// Returns false when a named thread cannot be started; an unnamed one that
// cannot be started ends the process.
bool start_detached_thread(std::string_view name, std::function<void()> body);
