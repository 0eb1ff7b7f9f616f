#pragma once
// Process-wide flags that several threads read and write without a lock.
// Each writer sets them from what it just observed; no ordering between them
// is relied on.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

// The version gate has let the program through once; never cleared.
inline std::atomic<bool> GATE_PASSED{false};
// The version gate allows the overlays to show now.
inline std::atomic<bool> DISPLAYS_ALLOWED{false};
// The gate window's delayed close is pending; cleared on every opening.
inline std::atomic<bool> ABERTURA_CLOSE_PENDING{false};
// Window `main` is shown and not minimised.
inline std::atomic<bool> MAIN_VISIBLE{false};
// Window `main` lies inside the game's client rectangle.
inline std::atomic<bool> MAIN_COVERED{false};
// The native handle (X window id) of window `main`; zero until the setup hook
// stores it.
inline std::atomic<std::uint64_t> MAIN_HWND{0};

// Window `main` draws live data: its page is sent every copy, not a
// throttled one. Settled at set-up by the first update_main_sending.
inline std::atomic<bool> SENDING_ACTIVE{true};
// The user's switch of each overlay, in the order minimap, coords, stats.
inline std::array<std::atomic<bool>, 3> OVERLAY_SHOWN{};
// The game, or the program's own map panel, has the user's attention.
inline std::atomic<bool> GAME_FOCUSED{false};
// The game's map screen, or an in-game menu with the cursor, is up.
inline std::atomic<bool> TAB_VISIBLE{false};
// The status HUD was seen at its stored place on the last measuring tick.
inline std::atomic<bool> HUD_VISIBLE{false};
// The map panel's page says it is open.
inline std::atomic<bool> PANEL_PAGE_OPEN{false};

// The overlays are being arranged: they take the pointer and always draw.
inline std::atomic<bool> ARRANGE_MODE{false};
// Time on the sending clock (envio_clock_ms) until which every overlay draws.
inline std::atomic<std::uint64_t> PREVIEW_UNTIL{0};
// The map panel's margin in logical pixels, 16..120 once written.
inline std::atomic<std::uint64_t> PANEL_MARGIN{16};
// A window-mode switch of the running game is in progress: set by the command
// that starts it, cleared by the switch's thread when it ends.
inline std::atomic<bool> SCREEN_FIX_BUSY{false};

// The last width the map-screen button's page asked for, in pixels of a game
// window 1080 pixels high; 260 until then.
class TabbtnWidth {
 public:
  double get() const {
    std::lock_guard guard(lock_);
    return value_;
  }
  void set(double value) {
    std::lock_guard guard(lock_);
    value_ = value;
  }

 private:
  mutable std::mutex lock_;
  double value_ = 260;
};
inline TabbtnWidth TABBTN_WIDTH;
