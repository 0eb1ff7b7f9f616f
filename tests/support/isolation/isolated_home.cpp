// Linked into every unit test program: the whole run gets a fresh home and
// fresh XDG folders (the runtime one included), so code that reaches for the user's files (the log, the
// settings, the autostart entries) never touches the real ones, and the
// folder goes when the run ends. Tests that need particular folders still
// set them with ScopedEnv.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;

class IsolatedHome : public ::testing::Environment {
 public:
  void SetUp() override {
    // A test program started by a test of this one (a death test run in a
    // fresh copy of the program) shares its parent's home, which the parent
    // removes: the child ends without tearing anything down.
    if (const char* parent = std::getenv(owner_variable); parent != nullptr && fs::is_directory(parent)) return;
    std::string pattern = (fs::temp_directory_path() / "skarvel-home-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    set(owner_variable, root_);
    set("HOME", root_);
    set("XDG_CONFIG_HOME", root_ / ".config");
    set("XDG_DATA_HOME", root_ / ".local" / "share");
    set("XDG_CACHE_HOME", root_ / ".cache");
    set("XDG_STATE_HOME", root_ / ".local" / "state");
    // Lock files and sockets too, never in the user's own runtime folder.
    fs::create_directory(root_ / "run");
    fs::permissions(root_ / "run", fs::perms::owner_all);
    set("XDG_RUNTIME_DIR", root_ / "run");
  }
  void TearDown() override {
    if (root_.empty()) return;
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

 private:
  static constexpr const char* owner_variable = "SKARVEL_TEST_ISOLATED_HOME";
  static void set(const char* name, const fs::path& value) { ::setenv(name, value.c_str(), 1); }
  fs::path root_;
};

[[maybe_unused]] ::testing::Environment* const isolated_home =
    ::testing::AddGlobalTestEnvironment(new IsolatedHome);

}  // namespace
