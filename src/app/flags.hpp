#pragma once
// Process-wide flags that several threads read and write without a lock.
// Each writer sets them from what it just observed; no ordering between them
// is relied on.

#include <atomic>
#include <cstdint>

// The version gate has let the program through once; never cleared.
inline std::atomic<bool> GATE_PASSED{false};
// The gate window's delayed close is pending; cleared on every opening.
inline std::atomic<bool> ABERTURA_CLOSE_PENDING{false};
// Window `main` is shown and not minimised.
inline std::atomic<bool> MAIN_VISIBLE{false};
// Window `main` lies inside the game's client rectangle.
inline std::atomic<bool> MAIN_COVERED{false};
// The native handle (X window id) of window `main`; zero until the setup hook
// stores it.
inline std::atomic<std::uint64_t> MAIN_HWND{0};
