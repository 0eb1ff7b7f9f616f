#pragma once
// Keydowns a web view handed to its page, free of GTK so tests drive it.
//
// The view hands each keydown to its page and, when the page leaves it
// unhandled, gets the same event back and lets that one second pass through
// to the window. If the window was hidden meanwhile, GTK drops the returning
// event before the view sees it, and the view then lets the next new keydown
// through in its place: the first key typed after the window shows again
// never reaches the page. Knowing the first passes lets the shell tell a
// returning keydown from a new one and hand it back to the view.

#include <cstddef>
#include <cstdint>
#include <deque>

namespace shell {

struct KeyStamp {
  std::uint32_t time = 0;     // the server's time of the key event
  std::uint16_t keycode = 0;  // the hardware key
  bool operator==(const KeyStamp&) const = default;
};

class KeysAtPage {
 public:
  // The view is about to take this keydown: true when it is one coming back
  // from the page (its second pass), false for a new one, now remembered.
  bool passing(KeyStamp key);
  // A keydown GTK would drop: true, and forgotten, when it is one the page
  // left unhandled.
  bool take_returning(KeyStamp key);
  void clear() { first_passes_.clear(); }

 private:
  bool forget(KeyStamp key);
  // A page answers in order and soon; a page that handled its keys never
  // sends them back, so only the latest few are kept.
  static constexpr std::size_t kKept = 32;
  std::deque<KeyStamp> first_passes_;
};

}  // namespace shell
