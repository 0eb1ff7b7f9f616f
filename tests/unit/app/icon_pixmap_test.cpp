/*
 * Checks the conversion of RGB or RGBA rows with a row stride into ARGB bytes, the refusal of
 * sizes the buffer cannot hold, and loading an icon from an image file.
 */
#include "app/tray/icon_pixmap.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

using Bytes = std::vector<std::uint8_t>;

TEST(IconPixmap, RgbaRowsBecomeArgbInNetworkOrder) {
  // Two rows of one pixel, 4 bytes of padding at each row's end but the last.
  const Bytes rgba{10, 20, 30, 40, 0, 0, 0, 0, 50, 60, 70, 80};
  // With width 1, height 2, stride 8 and 4 channels the buffer needs 8 + 4 = 12 bytes, because the
  // last row carries no padding; alpha moves to the front of each pixel.
  const auto icon = tray::icon_pixmap_from_rgba(1, 2, 8, 4, rgba);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->argb, (Bytes{40, 10, 20, 30, 80, 50, 60, 70}));

  const Bytes rgb{1, 2, 3, 4, 5, 6};
  // Three channels carry no alpha, so each pixel gets an opaque 255 in front.
  EXPECT_EQ(tray::icon_pixmap_from_rgba(2, 1, 6, 3, rgb)->argb, (Bytes{255, 1, 2, 3, 255, 4, 5, 6}));
}

TEST(IconPixmap, SizesThatDoNotFitTheBufferAreRefused) {
  // Against a 4-byte buffer each call breaks one rule: two pixels needing 8 bytes, a stride
  // shorter than a pixel, a zero width, and 2 channels.
  const Bytes four(4);
  EXPECT_FALSE(tray::icon_pixmap_from_rgba(2, 1, 8, 4, four));
  EXPECT_FALSE(tray::icon_pixmap_from_rgba(1, 1, 2, 4, four));
  EXPECT_FALSE(tray::icon_pixmap_from_rgba(0, 1, 4, 4, four));
  EXPECT_FALSE(tray::icon_pixmap_from_rgba(1, 1, 4, 2, four));
}

TEST(IconPixmap, LoadsAnImageFileAndRefusesAMissingOne) {
  TempDir dir;
  GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 3, 2);
  gdk_pixbuf_fill(picture, 0x11223344);
  ASSERT_TRUE(gdk_pixbuf_save(picture, (dir / "icon.png").c_str(), "png", nullptr, nullptr));
  g_object_unref(picture);

  const auto icon = tray::load_icon_pixmap(dir / "icon.png");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 3);
  EXPECT_EQ(icon->height, 2);
  ASSERT_EQ(icon->argb.size(), 24u);
  // gdk_pixbuf_fill takes the value as RGBA, so the first ARGB pixel starts with 0x44; 3 x 2
  // pixels at 4 bytes give the 24.
  EXPECT_EQ(Bytes(icon->argb.begin(), icon->argb.begin() + 4), (Bytes{0x44, 0x11, 0x22, 0x33}));
  EXPECT_FALSE(tray::load_icon_pixmap(dir / "missing.png"));
}
