/*
 * Remembers keydowns on their first pass in a bounded queue. A later match, found through forget
 * by passing or take_returning, removes the key and answers true once.
 */
#include "shell/keys_at_page.hpp"

#include <algorithm>

namespace shell {

bool KeysAtPage::forget(KeyStamp key) {
  const auto at = std::find(first_passes_.begin(), first_passes_.end(), key);
  if (at == first_passes_.end()) return false;
  first_passes_.erase(at);
  return true;
}

bool KeysAtPage::passing(KeyStamp key) {
  if (forget(key)) return true;
  first_passes_.push_back(key);
  // Past kKept, the oldest first pass is dropped.
  if (first_passes_.size() > kKept) first_passes_.pop_front();
  return false;
}

bool KeysAtPage::take_returning(KeyStamp key) { return forget(key); }

}  // namespace shell
