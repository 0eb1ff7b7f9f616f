/*
 * Tells whether the pointer is shown by reading its image through XFixes on a thread-local X
 * connection. The connection opens once, at the first ask. After that, cursor-change events mark
 * when the image must be fetched again, so an ask without an event only drains the queue and
 * returns the cached answer.
 */
#include "live/heading/cursor_probe.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include "platform/x11_connection.hpp"

CursorVisibility cursor_visibility_of(const unsigned long* pixels, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    // The top byte of each ARGB long is alpha, and any nonzero alpha counts as shown.
    if ((pixels[i] >> 24) & 0xff) return CursorVisibility::shown;
  }
  return CursorVisibility::hidden;
}

CursorProbe::~CursorProbe() {
  if (display_) release_x_display(display_);
}

CursorVisibility CursorProbe::shown() {
  if (!opened_) {
    opened_ = true;
    display_ = XOpenDisplay(display_name_);
    if (display_) {
      adopt_x_display(display_);
      // XFixesSelectCursorInput requires XFixes 2 or later, so an older server leaves the probe
      // undetermined.
      int error_base = 0, major = 4, minor = 0;
      xfixes_ = XFixesQueryExtension(display_, &event_base_, &error_base) &&
                XFixesQueryVersion(display_, &major, &minor) && major >= 2;
      // The server tells us when the pointer's image changes, so an unchanged
      // pointer costs no request at all.
      if (xfixes_) XFixesSelectCursorInput(display_, DefaultRootWindow(display_), XFixesDisplayCursorNotifyMask);
    }
  }
  if (!display_ || !xfixes_) return CursorVisibility::undetermined;

  bool changed = !known_;
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == event_base_ + XFixesCursorNotify) changed = true;
  }
  if (!changed) return last_;

  XFixesCursorImage* image = XFixesGetCursorImage(display_);
  // A failed fetch clears known_, so the next ask fetches again even without a change event.
  if (take_x_error(display_) || !image) {
    if (image) XFree(image);
    known_ = false;
    return last_ = CursorVisibility::undetermined;
  }
  const std::size_t count = static_cast<std::size_t>(image->width) * image->height;
  last_ = cursor_visibility_of(image->pixels, count);
  known_ = true;
  XFree(image);
  return last_;
}

CursorVisibility cursor_shown() {
  // Each calling thread gets one probe, and so one connection, which is closed when that thread
  // ends.
  thread_local CursorProbe probe;
  return probe.shown();
}
