/*
 * Asks the running game's main window to close by posting it a WM_PROTOCOLS client message
 * carrying WM_DELETE_WINDOW on the calling thread's own display connection; a missing process,
 * window or connection ends it silently.
 */
#include "live/game/game_window_close.hpp"

#include <X11/Xlib.h>

#include "live/game/game_window.hpp"
#include "platform/game_process.hpp"
#include "platform/x11_connection.hpp"

namespace live {

void close_game_window() {
  const auto pid = find_game_process();
  if (!pid) return;
  const auto window = find_game_window(*pid);
  if (!window) return;
  Display* d = thread_display();
  if (d == nullptr) return;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = static_cast<Window>(*window);
  event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, static_cast<Window>(*window), False, NoEventMask, &event);
  // Waits for the server, so an error from the send is raised here and taken before returning.
  XSync(d, False);
  (void)take_x_error(d);  // a window gone meanwhile is no concern
}

}  // namespace live
