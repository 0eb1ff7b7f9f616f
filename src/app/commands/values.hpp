#pragma once
// Process-wide values the command bodies own and the live readers follow.

#include <atomic>
#include <cstdint>
#include <mutex>

namespace commands {

// The overlays are being arranged: they take the pointer and always draw.
inline std::atomic<bool> ARRANGE_MODE{false};

// Time on the sending clock until which every overlay draws.
inline std::atomic<std::uint64_t> PREVIEW_UNTIL{0};

// The map panel's margin in logical pixels, 16..120 once written.
inline std::atomic<std::uint64_t> PANEL_MARGIN{16};

// The last width the map-screen button's page asked for, in pixels of a
// game window 1080 pixels high.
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

}  // namespace commands
