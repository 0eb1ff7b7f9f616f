#pragma once
// Xlib has one error handler per process, and its default ends the process.
// The heading threads' own X connections register here: their errors are
// recorded (a device that vanished between two requests, say), and every
// other connection's errors go to the handler that was there before.

typedef struct _XDisplay Display;

void trap_heading_x_errors(Display* display);
// Whether an error arrived on `display` since the last call.
bool take_heading_x_error(Display* display);
// Forgets `display` and closes it.
void close_heading_display(Display* display);
