/*
 * Rereads a JSON file only when its stat stamp changes, under a mutex so concurrent request
 * handlers share one cached value.
 */
#include "watched_json.hpp"

#include <fstream>
#include <iostream>
#include <sstream>

namespace maker {

nlohmann::json WatchedJson::current() {
  std::lock_guard guard(lock_);
  struct stat now {};
  if (::stat(path_.c_str(), &now) != 0) {
    seen_ = false;
    // Clearing seen_ makes a reappearing file be read even if its stamp matches.
    value_ = nullptr;
    return value_;
  }
  const bool same = seen_ && now.st_ino == stamp_.st_ino && now.st_size == stamp_.st_size &&
                    now.st_mtim.tv_sec == stamp_.st_mtim.tv_sec && now.st_mtim.tv_nsec == stamp_.st_mtim.tv_nsec;
  if (same) return value_;
  seen_ = true;
  // The stamp is stored before parsing, so a file that does not parse is not read again, or
  // reported again, until it changes.
  stamp_ = now;
  std::ifstream in(path_, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  nlohmann::json parsed = nlohmann::json::parse(text.str(), nullptr, false);
  if (parsed.is_discarded()) {
    std::cerr << "maker-service: " << path_.string() << " is not JSON; keeping the last good content\n";
    return value_;
  }
  value_ = std::move(parsed);
  std::cout << "maker-service: read " << path_.filename().string() << "\n" << std::flush;
  return value_;
}

}  // namespace maker
