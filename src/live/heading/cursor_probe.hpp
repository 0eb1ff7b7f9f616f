#pragma once
// Whether the mouse pointer is shown, as the heading's mouse-look test and
// the map-screen checks ask it: a game that looks around with the mouse
// hides the pointer by giving it an empty image, which XFixes lets us see.

#include <cstddef>

typedef struct _XDisplay Display;

enum class CursorVisibility { shown, hidden, undetermined };

// Shown when some pixel of the image (ARGB, one per long) is not fully
// transparent; hidden for an empty or fully transparent image.
CursorVisibility cursor_visibility_of(const unsigned long* pixels, std::size_t count);

// One X connection of the calling thread's own, opened at the first ask.
// Undetermined when the display or XFixes is missing.
class CursorProbe {
 public:
  explicit CursorProbe(const char* display_name = nullptr) : display_name_(display_name) {}
  ~CursorProbe();
  CursorProbe(const CursorProbe&) = delete;
  CursorProbe& operator=(const CursorProbe&) = delete;

  CursorVisibility shown();

 private:
  const char* display_name_;
  Display* display_ = nullptr;
  bool opened_ = false;
  bool xfixes_ = false;
  int event_base_ = 0;
  bool known_ = false;  // last_ holds the current image's answer
  CursorVisibility last_ = CursorVisibility::undetermined;
};

// The pointer's visibility through a probe of the calling thread's own.
CursorVisibility cursor_shown();
