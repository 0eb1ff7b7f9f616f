#pragma once
// A fresh folder under the system's temporary folder, removed at the end of
// the test, and a scoped environment variable.

#include <filesystem>
#include <optional>
#include <string>

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& child) const { return path_ / child; }

 private:
  fs::path path_;
};

// Sets (or unsets, with nothing) an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// Whole-file helpers for fixtures.
std::string slurp(const fs::path& path);
void spit(const fs::path& path, const std::string& text);
