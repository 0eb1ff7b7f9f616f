/*
 * Computes a window's outer rectangle by asking the X server for the window manager's
 * _NET_FRAME_EXTENTS and growing the on-screen client rectangle by them. A missing client
 * rectangle gives nothing, while any later failure (no display, no atom, a bad reply or an X
 * error) returns the client rectangle unchanged.
 */
#include "live/screen/window_frame.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/x11_connection.hpp"

namespace live {

std::optional<ScreenRect> window_outer_rect(WindowId window) {
  auto inside = client_rect_on_screen(window);
  if (!inside) return std::nullopt;
  Display* d = thread_display();
  if (!d) return inside;
  // With only_if_exists set to True, the call returns None when no one has created the atom, and
  // then there is no frame to add.
  const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", True);
  if (extents == None) return inside;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // Asks for four CARDINAL items, then syncs so that any X error from this request has arrived
  // before take_x_error checks for it.
  const int status = XGetWindowProperty(d, static_cast<Window>(window), extents, 0, 4, False, XA_CARDINAL, &type,
                                        &format, &count, &after, &data);
  XSync(d, False);
  const bool failed = take_x_error(d);
  if (!failed && status == Success && data && format == 32 && count == 4) {
    const auto* v = reinterpret_cast<const unsigned long*>(data);  // left, right, top, bottom
    // Each edge above 4096 counts as 0. Example: extents left 2, right 2, top 30, bottom 2 turn a
    // client at (100,130) sized 800×600 into (98,100) sized 804×632.
    const auto edge = [](unsigned long e) { return static_cast<std::int32_t>(e > 4096 ? 0 : e); };
    inside->x -= edge(v[0]);
    inside->y -= edge(v[2]);
    inside->width += edge(v[0]) + edge(v[1]);
    inside->height += edge(v[2]) + edge(v[3]);
  }
  if (data) XFree(data);
  return inside;
}

}  // namespace live
