#pragma once
// A JSON file read again whenever it changes (its inode, size or
// modification time), so the policy can be edited while the service runs.

#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace maker {

class WatchedJson {
 public:
  explicit WatchedJson(std::filesystem::path path) : path_(std::move(path)) {}

  // The file's content; null while it is missing. A file that does not parse
  // keeps the last good content and is reported once on stderr.
  nlohmann::json current();

 private:
  std::filesystem::path path_;
  std::mutex lock_;
  bool seen_ = false;
  struct stat stamp_ {};
  nlohmann::json value_;
};

}  // namespace maker
