// Screen captures: the pixel layout whatever the visual, clipping at the
// screen's edges, the cache's reuse, shared memory against plain reads, and a
// window's own pixels under a compositor, on private X servers.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/pixel_layout.hpp"
#include "platform/screen_capture.hpp"
#include "platform/x11_connection.hpp"
#include "support/private_x.hpp"

namespace {

using Bgrx = std::array<std::uint8_t, 4>;

// Reads the pixel at (x, y) from a buffer packed at four bytes a pixel, p.width to a row; the
// fourth byte is returned as 0 and not read, so comparisons with a Bgrx never depend on the
// padding byte. Example: (1, 1) in a buffer 3 wide starts at byte (1·3 + 1)·4 = 16.
Bgrx pixel_at(const CapturedPixels& p, std::uint32_t x, std::uint32_t y) {
  // y is widened to size_t before the multiply, so the offset is computed in size_t and not in 32
  // bits.
  const auto at = (static_cast<std::size_t>(y) * p.width + x) * 4;
  return {p.bytes[at], p.bytes[at + 1], p.bytes[at + 2], 0};
}

TEST(PixelLayout, ConvertsOtherVisualsChannelByChannel) {
  struct Case {
    const char* name;
    PixelFormat format;
    std::vector<std::uint8_t> source;  // one pixel
    Bgrx want;                         // blue, green, red
  };
  // Each case is one pixel: the default format takes the bytes as blue, green, red and a dropped
  // fourth byte; the big-endian case reverses that order; the 5-6-5 bytes ef 7b make 0x7bef with
  // red 15 of 31, green 31 of 63 and blue 15 of 31, which widen to 15·255/31 ≈ 123 and 31·255/63 ≈
  // 125; the swapped masks read 0x302010 with red in the low byte, so red is 0x10 and blue 0x30.
  const std::vector<Case> cases = {
      {"24-bit little-endian", {}, {0x10, 0x20, 0x30, 0x99}, {0x10, 0x20, 0x30, 0}},
      {"24-bit big-endian", {32, true}, {0x99, 0x30, 0x20, 0x10}, {0x10, 0x20, 0x30, 0}},
      {"16-bit 5-6-5, full red", {16, false, 0xf800, 0x07e0, 0x001f}, {0x00, 0xf8}, {0, 0, 255, 0}},
      {"16-bit 5-6-5, mid grey", {16, false, 0xf800, 0x07e0, 0x001f}, {0xef, 0x7b}, {123, 125, 123, 0}},
      {"packed 24 bits", {24, false}, {0x01, 0x02, 0x03}, {0x01, 0x02, 0x03, 0}},
      {"red and blue swapped", {32, false, 0x0000ff, 0x00ff00, 0xff0000}, {0x10, 0x20, 0x30, 0}, {0x30, 0x20, 0x10, 0}},
  };
  for (const auto& c : cases) {
    // Every byte starts as the 0xee sentinel, so any byte the conversion writes outside its one
    // target pixel shows up in the check on pixel (0, 1).
    std::vector<std::uint8_t> target(3 * 2 * 4, 0xee);
    // Into column 1 of row 1 of a 3 × 2 buffer: nothing else is touched.
    convert_to_bgrx(c.format, c.source, c.source.size(), 1, 1, target, 3, 1, 1);
    // Wraps the scratch buffer as 3 × 2 pixels so pixel_at can address it like a capture.
    const CapturedPixels view{target, 3, 2};
    const Bgrx got = pixel_at(view, 1, 1);
    // Only blue, green and red are compared; what the conversion writes into the fourth byte is
    // left unchecked.
    EXPECT_EQ(got[0], c.want[0]) << c.name;
    EXPECT_EQ(got[1], c.want[1]) << c.name;
    EXPECT_EQ(got[2], c.want[2]) << c.name;
    // The left neighbour in the same row must still hold the sentinel.
    EXPECT_EQ(pixel_at(view, 0, 1)[0], 0xee) << c.name;
  }
}

// A window painted in two halves, red (left) and blue (right), at (x, y).
Window painted_window(Display* display, int x, int y, int width, int height) {
  const int screen = DefaultScreen(display);
  XSetWindowAttributes attributes{};
  // Override-redirect keeps any window manager from moving or framing the window, so it sits
  // exactly at (x, y) with the size asked for.
  attributes.override_redirect = True;
  attributes.background_pixel = BlackPixel(display, screen);
  const Window w = XCreateWindow(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                 CWOverrideRedirect | CWBackPixel, &attributes);
  XMapWindow(display, w);
  XSync(display, False);
  // Waits after the map so the painting below is done on a window the server has already shown.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Visual* visual = DefaultVisual(display, screen);
  // XAllocColor takes 16-bit channels, so each 8-bit value is scaled by 257 (255 → 65535); the
  // pixel it returns is whatever the default colormap's visual gives for that colour, at 24 or 16
  // bits alike.
  auto colour = [&](unsigned long r, unsigned long g, unsigned long b) {
    XColor c{};
    c.red = static_cast<unsigned short>(r * 257);
    c.green = static_cast<unsigned short>(g * 257);
    c.blue = static_cast<unsigned short>(b * 257);
    XAllocColor(display, DefaultColormap(display, screen), &c);
    (void)visual;
    return c.pixel;
  };
  const GC gc = XCreateGC(display, w, 0, nullptr);
  XSetForeground(display, gc, colour(255, 0, 0));
  // The left half is width / 2 wide and the right half gets the rest, so odd widths are covered
  // too: 201 gives 100 red and 101 blue columns.
  XFillRectangle(display, w, gc, 0, 0, static_cast<unsigned>(width / 2), static_cast<unsigned>(height));
  XSetForeground(display, gc, colour(0, 0, 255));
  XFillRectangle(display, w, gc, width / 2, 0, static_cast<unsigned>(width - width / 2),
                 static_cast<unsigned>(height));
  XFreeGC(display, gc);
  // Flushes the drawing to the server before returning, so a capture made next sees the painted
  // halves.
  XSync(display, False);
  return w;
}

// Checks only the dominant channel and the opposite one at each point: red must read 255 red and 0
// blue, blue the reverse; green is not looked at.
void expect_red_blue(const CapturedPixels& p, std::uint32_t left_x, std::uint32_t right_x, std::uint32_t y,
                     const char* what) {
  const Bgrx red = pixel_at(p, left_x, y), blue = pixel_at(p, right_x, y);
  EXPECT_EQ(red[2], 255) << what;
  EXPECT_EQ(red[0], 0) << what;
  EXPECT_EQ(blue[0], 255) << what;
  EXPECT_EQ(blue[2], 0) << what;
}

TEST(ScreenCapture, ClipsAtTheScreenEdgeAndKeepsTheRequestedSize) {
  test_support::PrivateXServer x;
  if (!x.ok()) GTEST_SKIP() << "no Xvfb here";
  std::thread([] {
    // With a null name XOpenDisplay connects to whatever server DISPLAY names.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    // The window fills the bottom right corner of the 800 × 600 screen.
    painted_window(other, 600, 500, 200, 100);

    for (const bool shm : {true, false}) {
      ScreenCaptureCache cache;
      cache.allow_shared_memory(shm);
      // 40 × 30 pixels from (780, 590): 20 × 10 on the screen, the rest beyond it.
      const auto p = capture_screen_region(cache, 780, 590, 40, 30);
      ASSERT_TRUE(p) << shm;
      // The result keeps the requested 40 × 30 size even though only a corner of it lies on the
      // screen: 4800 bytes.
      EXPECT_EQ(p->width, 40u);
      EXPECT_EQ(p->height, 30u);
      EXPECT_EQ(p->bytes.size(), 40u * 30u * 4u);
      EXPECT_EQ(cache.last_used_shared_memory(), shm);
      // From (690, 540) a 20 × 10 region lies inside the window (600..799, 500..599) and crosses
      // its middle at x 700: column 0 is x 690 in the red half and column 19 is x 709 in the blue
      // half.
      expect_red_blue(*capture_screen_region(cache, 690, 540, 20, 10), 0, 19, 5, "across the middle");
      const auto q = capture_screen_region(cache, 780, 590, 40, 30);
      ASSERT_TRUE(q);
      // Column 5 is x 785 and row 5 is y 595, inside the window's right half.
      EXPECT_EQ(pixel_at(*q, 5, 5)[0], 255) << "blue on the screen";
      // Column 25 is x 805, past the screen's last column at 799; row 15 below is y 605, past the
      // last row at 599.
      EXPECT_EQ(pixel_at(*q, 25, 5), (Bgrx{0, 0, 0, 0})) << "black beyond the right edge";
      EXPECT_EQ(pixel_at(*q, 5, 15), (Bgrx{0, 0, 0, 0})) << "black below the bottom edge";
      // Wholly off the screen: black, of the requested size.
      const auto off = capture_screen_region(cache, -500, -500, 40, 30);
      ASSERT_TRUE(off);
      EXPECT_EQ(off->bytes.size(), 40u * 30u * 4u);
      EXPECT_EQ(pixel_at(*off, 39, 29), (Bgrx{0, 0, 0, 0}));
    }
    XCloseDisplay(other);
  }).join();
}

TEST(ScreenCapture, ReusesItsBufferForOneSizeAndRefusesEmptySizes) {
  test_support::PrivateXServer x;
  if (!x.ok()) GTEST_SKIP() << "no Xvfb here";
  std::thread([] {
    ScreenCaptureCache cache;
    // rebuilds() counts buffer creations: the first 64 × 32 capture makes one, and the same size
    // at another origin keeps it, so the count stays 1.
    ASSERT_TRUE(capture_screen_region(cache, 0, 0, 64, 32));
    ASSERT_TRUE(capture_screen_region(cache, 10, 10, 64, 32));
    EXPECT_EQ(cache.rebuilds(), 1u) << "same size: kept";
    // 32 × 64 has the same pixel count but another shape and still rebuilds; going back to 64 × 32
    // rebuilds again, so the cache holds just the last size.
    ASSERT_TRUE(capture_screen_region(cache, 0, 0, 32, 64));
    ASSERT_TRUE(capture_screen_region(cache, 0, 0, 64, 32));
    EXPECT_EQ(cache.rebuilds(), 3u) << "each change of size makes a new buffer";
    EXPECT_FALSE(capture_screen_region(cache, 0, 0, 0, 32));
    EXPECT_FALSE(capture_screen_region(cache, 0, 0, 64, -1));
    EXPECT_EQ(cache.rebuilds(), 3u) << "an empty request leaves the cache alone";
    // capture_screen_copy also returns the full requested size, 64 · 32 · 4 = 8192 bytes.
    const auto copy = capture_screen_copy(cache, 0, 0, 64, 32);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->bytes.size(), 64u * 32u * 4u);
  }).join();
}

TEST(ScreenCapture, SixteenBitScreenComesOutInTheSameLayout) {
  test_support::PrivateXServer x("320x240x16");
  if (!x.ok()) GTEST_SKIP() << "no Xvfb here";
  std::thread([] {
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(DefaultDepth(other, DefaultScreen(other)), 16);
    painted_window(other, 0, 0, 100, 50);
    for (const bool shm : {true, false}) {
      ScreenCaptureCache cache;
      cache.allow_shared_memory(shm);
      const auto p = capture_screen_region(cache, 0, 0, 100, 50);
      ASSERT_TRUE(p);
      // In a 100-wide window red covers columns 0..49 and blue 50..99, so columns 10 and 90 of the
      // middle row fall clearly inside each half.
      expect_red_blue(*p, 10, 90, 25, shm ? "shared memory" : "plain read");
    }
    XCloseDisplay(other);
  }).join();
}

TEST(ScreenCapture, NoDisplayGivesNothing) {
  const char* before = std::getenv("DISPLAY");
  // The value is copied because the pointer getenv returns may not survive the setenv below.
  const std::string saved = before ? before : "";
  ::setenv("DISPLAY", ":999", 1);  // no server there
  std::thread([] {
    ScreenCaptureCache cache;
    EXPECT_FALSE(capture_screen_region(cache, 0, 0, 10, 10));
  }).join();
  // Restores DISPLAY as it was, or removes it if it was unset, so later tests see the original
  // environment.
  if (before) ::setenv("DISPLAY", saved.c_str(), 1); else ::unsetenv("DISPLAY");
}

TEST(ScreenCapture, ReadsTheGameWindowItselfUnderACompositor) {
  test_support::PrivateXServer x;
  if (!x.ok()) GTEST_SKIP() << "no Xvfb here";
  if (!x.start_compositor()) GTEST_SKIP() << "no xcompmgr here";
  std::thread([] {
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    // The game window covers x 100..299 and y 100..199, red up to x 199 and blue from x 200.
    const Window game = painted_window(other, 100, 100, 200, 100);
    // One of our overlays over its left half, all green.
    const Window overlay = painted_window(other, 100, 100, 100, 100);
    const GC gc = XCreateGC(other, overlay, 0, nullptr);
    XSetForeground(other, gc, 0x00ff00);
    XFillRectangle(other, overlay, gc, 0, 0, 100, 100);
    XFreeGC(other, gc);
    XSync(other, False);
    // Waits before capturing so the composited screen can show both windows.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    ScreenCaptureCache screen;
    const auto shown = capture_screen_region(screen, 100, 100, 200, 100);
    ASSERT_TRUE(shown);
    // Column 10 is x 110, under the overlay, so the screen capture shows green there.
    EXPECT_EQ(pixel_at(*shown, 10, 50)[1], 255) << "the screen shows the overlay";

    ScreenCaptureCache own;
    own.set_source_window(game);
    // The region starts at x 90, ten columns left of the window: column 5 is x 95 beside it,
    // column 20 is x 110 (red in the window itself though green on the screen) and column 200 is x
    // 290 in the blue half.
    const auto p = capture_screen_region(own, 90, 100, 220, 100);
    ASSERT_TRUE(p);
    EXPECT_TRUE(own.last_used_window());
    expect_red_blue(*p, 20, 200, 50, "the game's own pixels, without the overlay");
    EXPECT_EQ(pixel_at(*p, 5, 50), (Bgrx{0, 0, 0, 0})) << "beside the window: black";

    // Gone: the screen as shown, and no X error ends anything.
    XDestroyWindow(other, game);
    XSync(other, False);
    ASSERT_TRUE(capture_screen_region(own, 100, 100, 200, 100));
    EXPECT_FALSE(own.last_used_window());
    XCloseDisplay(other);
  }).join();
}

}  // namespace
