#pragma once
// X connections for background threads. GDK's connection belongs to the main
// thread, so every thread that asks X something (the game's window, the
// focus, the monitors) opens one of its own here, used by that thread only.
//
// Xlib keeps one error handler per process, and its default one (and the
// toolkit's) ends the process. The handlers installed here take over for
// these connections only: a protocol error (a window that vanished between
// two requests) is recorded for the thread to read, and a lost connection is
// marked dead and opened again later; errors of every other connection go on
// to the handler that was there before.

#include <X11/Xlib.h>

// This thread's connection to $DISPLAY, opened on first use; null when no
// display can be opened. After the connection was lost, a new one is tried
// at most once per second.
Display* thread_display();

// For a connection a thread opened itself (to select events on it, say):
// its protocol errors are recorded like those above instead of ending the
// process. A lost connection still ends it, as Xlib's default does.
void adopt_x_display(Display* display);
// Forgets an adopted `display` and closes it.
void release_x_display(Display* display);

// Whether a protocol error arrived on `display` since the last call (and
// forgets it). Call XSync first to be sure every reply has come in.
bool take_x_error(Display* display);
