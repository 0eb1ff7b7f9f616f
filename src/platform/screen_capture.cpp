#include "platform/screen_capture.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/pixel_layout.hpp"
#include "platform/x11_connection.hpp"

namespace {

// Where the pixels are read: a drawable, where its top left corner lies on
// the screen, its size and how its pixels are laid out.
struct Source {
  Drawable drawable = 0;
  std::int64_t x = 0, y = 0, width = 0, height = 0;
  int depth = 0;
  Visual* visual = nullptr;
  Pixmap pixmap = 0;  // named for this capture; freed afterwards
};

// The window's ancestor that is a child of the root: the one a compositor
// keeps a pixmap of (a window manager's frame, or the window itself).
std::optional<Window> top_level_of(Display* display, Window window) {
  for (int depth = 0; depth < 64; ++depth) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return std::nullopt;
    if (children) XFree(children);
    if (parent == root || parent == 0) return window;
    window = parent;
  }
  return std::nullopt;
}

bool compositor_running(Display* display) {
  const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
  const Atom selection = XInternAtom(display, name.c_str(), True);
  return selection != None && XGetSelectionOwner(display, selection) != None;
}

// The game window's own pixels, when a compositor redirects it.
std::optional<Source> window_source(Display* display, Window window) {
  int event_base = 0, error_base = 0;
  if (!XCompositeQueryExtension(display, &event_base, &error_base) || !compositor_running(display))
    return std::nullopt;
  const auto top = top_level_of(display, window);
  if (!top) return std::nullopt;
  XWindowAttributes a{};
  if (!XGetWindowAttributes(display, *top, &a) || a.map_state != IsViewable) return std::nullopt;
  const Pixmap pixmap = XCompositeNameWindowPixmap(display, *top);
  Source s;
  s.drawable = pixmap;
  s.pixmap = pixmap;
  // The pixmap holds the window with its border; (x, y) is the border's corner.
  s.x = a.x;
  s.y = a.y;
  s.width = std::int64_t{a.width} + 2 * std::int64_t{a.border_width};
  s.height = std::int64_t{a.height} + 2 * std::int64_t{a.border_width};
  s.depth = a.depth;
  s.visual = a.visual;
  return s;
}

std::optional<Source> root_source(Display* display) {
  const Window root = DefaultRootWindow(display);
  Window unused = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  if (!XGetGeometry(display, root, &unused, &x, &y, &width, &height, &border, &depth)) return std::nullopt;
  Source s;
  s.drawable = root;
  s.width = width;
  s.height = height;
  s.depth = static_cast<int>(depth);
  s.visual = DefaultVisual(display, DefaultScreen(display));
  return s;
}

PixelFormat format_of(const XImage& image, const Visual& visual) {
  PixelFormat f;
  f.bits_per_pixel = image.bits_per_pixel;
  f.msb_first = image.byte_order == MSBFirst;
  // XGetImage on a pixmap leaves the image's masks empty: the visual knows them.
  f.red_mask = static_cast<std::uint32_t>(visual.red_mask);
  f.green_mask = static_cast<std::uint32_t>(visual.green_mask);
  f.blue_mask = static_cast<std::uint32_t>(visual.blue_mask);
  return f;
}

bool convertible(const XImage& image, const Visual& visual) {
  const int bpp = image.bits_per_pixel;
  return (bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32) && visual.red_mask && visual.green_mask &&
         visual.blue_mask;
}

}  // namespace

ScreenCaptureCache::~ScreenCaptureCache() { release_shared_memory(); }

void ScreenCaptureCache::release_shared_memory() {
  if (shm_addr_) {
    // Detach on the server only while the connection it was attached to is
    // still this thread's; a closed connection took the attachment with it.
    if (shm_display_ && shm_display_ == thread_display()) {
      XShmSegmentInfo info{};
      info.shmseg = shm_seg_;
      info.shmid = shm_id_;
      info.shmaddr = reinterpret_cast<char*>(shm_addr_);
      XShmDetach(shm_display_, &info);
      XSync(shm_display_, False);
      take_x_error(shm_display_);
    }
    shmdt(shm_addr_);
  }
  shm_addr_ = nullptr;
  shm_id_ = -1;
  shm_seg_ = 0;
  shm_size_ = 0;
  shm_display_ = nullptr;
}

namespace {

// Attaches a segment of at least `size` bytes to `display`; false when the
// server has no shared memory for us (a remote display, or refused).
bool ensure_segment(Display* display, std::size_t size, int& id, std::uint8_t*& addr, std::uint64_t& seg) {
  if (!XShmQueryExtension(display)) return false;
  id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (id < 0) return false;
  void* at = shmat(id, nullptr, 0);
  if (at == reinterpret_cast<void*>(-1)) {
    shmctl(id, IPC_RMID, nullptr);
    id = -1;
    return false;
  }
  XShmSegmentInfo info{};
  info.shmid = id;
  info.shmaddr = static_cast<char*>(at);
  info.readOnly = False;
  const bool attached = XShmAttach(display, &info) != 0;
  XSync(display, False);
  // Marked for removal now: it goes away once both sides have detached, even
  // when the program ends without asking.
  shmctl(id, IPC_RMID, nullptr);
  if (take_x_error(display) || !attached) {
    shmdt(at);
    id = -1;
    return false;
  }
  addr = static_cast<std::uint8_t*>(at);
  seg = info.shmseg;
  return true;
}

}  // namespace

// Reads the request from one source into the cache; nothing when the server
// refuses.
struct CaptureAccess {
  static std::optional<CapturedPixels> read_from(ScreenCaptureCache& cache, Display* display, const Source& source,
                                                 std::int32_t x, std::int32_t y, std::int32_t width,
                                                 std::int32_t height);
};

std::optional<CapturedPixels> CaptureAccess::read_from(ScreenCaptureCache& cache, Display* display,
                                                       const Source& source, std::int32_t x, std::int32_t y,
                                                       std::int32_t width, std::int32_t height) {
  const auto bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  // The part of the request that lies on the source; the rest stays black.
  const std::int64_t x0 = std::max<std::int64_t>(x, source.x), y0 = std::max<std::int64_t>(y, source.y);
  const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{x} + width, source.x + source.width);
  const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{y} + height, source.y + source.height);
  const bool whole = x0 == x && y0 == y && x1 == std::int64_t{x} + width && y1 == std::int64_t{y} + height;
  const CapturedPixels view{cache.pixels_, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
  if (x1 <= x0 || y1 <= y0) {
    std::fill(cache.pixels_.begin(), cache.pixels_.end(), std::uint8_t{0});
    cache.last_shm_ = false;
    return view;
  }
  const int cw = static_cast<int>(x1 - x0), ch = static_cast<int>(y1 - y0);
  const int sx = static_cast<int>(x0 - source.x), sy = static_cast<int>(y0 - source.y);
  const int tx = static_cast<int>(x0 - x), ty = static_cast<int>(y0 - y);

  if (cache.shm_allowed_ && !cache.shm_failed_ && !cache.shm_addr_) {
    if (ensure_segment(display, bytes, cache.shm_id_, cache.shm_addr_, cache.shm_seg_)) {
      cache.shm_display_ = display;
      cache.shm_size_ = bytes;
    } else {
      cache.shm_failed_ = true;
    }
  }

  if (cache.shm_allowed_ && cache.shm_addr_) {
    XShmSegmentInfo info{};
    info.shmseg = cache.shm_seg_;
    info.shmid = cache.shm_id_;
    info.shmaddr = reinterpret_cast<char*>(cache.shm_addr_);
    XImage* image = XShmCreateImage(display, source.visual, static_cast<unsigned>(source.depth), ZPixmap,
                                    info.shmaddr, &info, static_cast<unsigned>(cw), static_cast<unsigned>(ch));
    if (!image) return std::nullopt;
    if (static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(ch) > cache.shm_size_ ||
        !convertible(*image, *source.visual)) {
      XDestroyImage(image);
      return std::nullopt;
    }
    const bool got = XShmGetImage(display, source.drawable, image, sx, sy, AllPlanes) != 0;
    const bool failed = take_x_error(display) || !got;
    const PixelFormat format = format_of(*image, *source.visual);
    const auto stride = static_cast<std::size_t>(image->bytes_per_line);
    XDestroyImage(image);  // the header only: the data is the segment
    if (failed) return std::nullopt;
    cache.last_shm_ = true;
    // The common case needs no copy: the segment already holds the whole
    // request in the readers' layout.
    if (whole && is_bgrx(format) && stride == static_cast<std::size_t>(width) * 4)
      return CapturedPixels{{cache.shm_addr_, bytes}, view.width, view.height};
    if (!whole) std::fill(cache.pixels_.begin(), cache.pixels_.end(), std::uint8_t{0});
    convert_to_bgrx(format, {cache.shm_addr_, cache.shm_size_}, stride, cw, ch, cache.pixels_, width, tx, ty);
    return view;
  }

  XImage* image = XGetImage(display, source.drawable, sx, sy, static_cast<unsigned>(cw), static_cast<unsigned>(ch),
                            AllPlanes, ZPixmap);
  const bool failed = take_x_error(display) || !image;
  if (failed || !convertible(*image, *source.visual)) {
    if (image) XDestroyImage(image);
    return std::nullopt;
  }
  if (!whole) std::fill(cache.pixels_.begin(), cache.pixels_.end(), std::uint8_t{0});
  const PixelFormat format = format_of(*image, *source.visual);
  const auto stride = static_cast<std::size_t>(image->bytes_per_line);
  convert_to_bgrx(format,
                  {reinterpret_cast<const std::uint8_t*>(image->data), stride * static_cast<std::size_t>(ch)},
                  stride, cw, ch, cache.pixels_, width, tx, ty);
  XDestroyImage(image);
  cache.last_shm_ = false;
  return view;
}

std::optional<CapturedPixels> capture_screen_region(ScreenCaptureCache& cache, std::int32_t x, std::int32_t y,
                                                    std::int32_t width, std::int32_t height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  Display* display = thread_display();
  if (!display) return std::nullopt;
  take_x_error(display);  // forget what earlier requests of this thread left

  // A new connection (the old one was lost) needs its own segment.
  if (cache.shm_display_ && cache.shm_display_ != display) cache.release_shared_memory();

  const auto bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  if (cache.width_ != width || cache.height_ != height) {
    cache.pixels_.assign(bytes, 0);
    cache.width_ = width;
    cache.height_ = height;
    ++cache.rebuilds_;
    if (cache.shm_size_ < bytes) cache.release_shared_memory();
  }

  if (cache.source_window_) {
    if (const auto source = window_source(display, static_cast<Window>(cache.source_window_))) {
      auto pixels = CaptureAccess::read_from(cache, display, *source, x, y, width, height);
      XFreePixmap(display, source->pixmap);
      take_x_error(display);
      if (pixels) {
        cache.last_window_ = true;
        return pixels;
      }
      // The window went away between naming its pixmap and reading it: the
      // screen as shown is the next best answer.
    }
    XSync(display, False);
    take_x_error(display);  // what asking about a vanished window left behind
  }
  const auto root = root_source(display);
  if (!root) return std::nullopt;
  auto pixels = CaptureAccess::read_from(cache, display, *root, x, y, width, height);
  if (pixels) cache.last_window_ = false;
  return pixels;
}

std::optional<OwnedCapture> capture_screen_copy(ScreenCaptureCache& cache, std::int32_t x, std::int32_t y,
                                                std::int32_t width, std::int32_t height) {
  const auto pixels = capture_screen_region(cache, x, y, width, height);
  if (!pixels) return std::nullopt;
  return OwnedCapture{{pixels->bytes.begin(), pixels->bytes.end()}, pixels->width, pixels->height};
}
