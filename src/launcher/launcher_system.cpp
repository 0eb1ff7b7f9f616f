#include "launcher/launcher_system.hpp"

#include <system_error>
#include <thread>
#include <utility>

#include "common/file_io.hpp"
#include "launcher/launcher_pass.hpp"
#include "platform/folders.hpp"
#include "platform/game_process.hpp"
#include "platform/instance_lock.hpp"
#include "platform/process.hpp"

namespace {

class SystemWorld final : public LauncherWorld {
 public:
  explicit SystemWorld(fs::path lock_folder) : lock_folder_(std::move(lock_folder)) {}

  bool is_directory(const fs::path& path) override {
    std::error_code ec;
    return fs::is_directory(path, ec);
  }

  bool exists(const fs::path& path) override {
    std::error_code ec;
    return fs::exists(path, ec);
  }

  std::optional<std::string> read_file(const fs::path& path) override {
    // Never in the middle of the main program's direct write of a file
    // there (it takes the folder's lock exclusively for that).
    FolderLock between_writes(path.parent_path(), FolderLock::Kind::shared);
    return ::read_file(path);
  }

  bool game_running() override { return find_game_process().has_value(); }

  bool instance_running() override { return named_lock_held(instance_lock_name, lock_folder_); }

  void start_main_program(const fs::path& program) override {
    // Reaped in the background when it ends; the result is not used, since
    // a failed start waits for the game's next appearance anyway.
    (void)spawn_detached({program.native(), launcher_start_switch}, program.parent_path());
  }

 private:
  fs::path lock_folder_;
};

}  // namespace

void run_launcher() {
  const auto folder = lock_folder();
  if (!folder) return;
  const auto watcher = try_named_lock(launcher_lock_name, *folder);
  if (watcher.outcome != NamedLockAttempt::Outcome::acquired) return;
  const auto own = current_executable();
  if (!own || !own->has_parent_path()) return;

  SystemWorld world(*folder);
  LauncherPasses passes(choose_main_program(world, own->parent_path()), roaming_app_data().value_or(fs::path()));
  while (passes.pass(world)) std::this_thread::sleep_for(launcher_pass_interval);
}
