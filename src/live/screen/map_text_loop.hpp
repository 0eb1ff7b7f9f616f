#pragma once
// The map screen's text-recognition thread: a tick every 250 ms on its own
// X connection and capture cache, reading the game's window as the other
// screen readers do; the pairs go to the cross-check's slot.

#include <functional>

namespace live {

// `tab_bar_seen`: the last "tab-jogo" said true.
[[noreturn]] void tabpos_ocr_loop(std::function<bool()> tab_bar_seen);

}  // namespace live
