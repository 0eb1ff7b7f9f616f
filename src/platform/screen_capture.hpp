#pragma once
// Copies of a rectangle of the screen, for the readers that judge the game's
// pixels (the map screen, the status bars, the map screen's tab bar and
// coordinates). Each reader keeps one cache for its whole life, on one
// thread, and asks through that thread's own X connection
// (platform/x11_connection), so a window that vanishes mid-request only
// makes the capture absent.
//
// The pixels always come out as 4 bytes in the order blue, green, red and a
// fourth byte that carries nothing, rows top-down, stride width × 4, and
// always of the requested size: whatever lies outside the screen (or the
// window captured) is black.
//
// Where a compositor keeps each top-level window in a pixmap of its own, a
// cache that was told the game's window reads that window's pixels, so the
// program's own overlays and buttons over the game never appear in them;
// otherwise (no compositor, window gone or unmapped) it reads the root
// window, as the screen shows it.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

typedef struct _XDisplay Display;

// A view of a cache's pixels, valid until the next capture with that cache.
struct CapturedPixels {
  std::span<const std::uint8_t> bytes;  // width * height * 4
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// An owned copy of a capture, in the same layout.
struct OwnedCapture {
  std::vector<std::uint8_t> bytes;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// One caller's capture state: the shared-memory segment attached to its X
// connection and the pixel buffer, both kept while the requested size stays
// the same. Not copyable; used by one thread.
class ScreenCaptureCache {
 public:
  ScreenCaptureCache() = default;
  ~ScreenCaptureCache();
  ScreenCaptureCache(const ScreenCaptureCache&) = delete;
  ScreenCaptureCache& operator=(const ScreenCaptureCache&) = delete;

  // The window whose own pixels are wanted (the game's), 0 for the screen as
  // shown. Coordinates stay screen coordinates either way.
  void set_source_window(std::uint64_t window) { source_window_ = window; }
  // Off: every capture goes through a plain XGetImage (for comparisons).
  void allow_shared_memory(bool on) { shm_allowed_ = on; }

  // How the last successful capture was made, for tests and figures.
  bool last_used_shared_memory() const { return last_shm_; }
  bool last_used_window() const { return last_window_; }
  // How many times the pixel buffer was made for a new size.
  std::uint64_t rebuilds() const { return rebuilds_; }

 private:
  friend struct CaptureAccess;
  friend std::optional<CapturedPixels> capture_screen_region(ScreenCaptureCache&, std::int32_t, std::int32_t,
                                                             std::int32_t, std::int32_t);
  void release_shared_memory();

  std::uint64_t source_window_ = 0;
  bool shm_allowed_ = true;
  bool last_shm_ = false;
  bool last_window_ = false;
  std::uint64_t rebuilds_ = 0;

  std::int32_t width_ = 0, height_ = 0;
  std::vector<std::uint8_t> pixels_;

  // The shared-memory segment, attached to `shm_display_`.
  Display* shm_display_ = nullptr;
  bool shm_failed_ = false;  // the server refused it on this connection: plain reads only
  int shm_id_ = -1;
  std::uint8_t* shm_addr_ = nullptr;
  std::uint64_t shm_seg_ = 0;
  std::size_t shm_size_ = 0;
};

// The rectangle at (x, y), `width` × `height` physical pixels, or nothing when
// the size is not positive, no display can be had or the server refuses the
// read. A refused read keeps the cache's buffer.
std::optional<CapturedPixels> capture_screen_region(ScreenCaptureCache& cache, std::int32_t x, std::int32_t y,
                                                    std::int32_t width, std::int32_t height);

// The same, copied out of the cache.
std::optional<OwnedCapture> capture_screen_copy(ScreenCaptureCache& cache, std::int32_t x, std::int32_t y,
                                                std::int32_t width, std::int32_t height);
