#include "gate/update/program_update.hpp"

#include <unistd.h>

#include <chrono>
#include <thread>

#include "common/text.hpp"
#include "config/gate_ca.hpp"
#include "config/services.hpp"
#include "config/updater_key.hpp"
#include "config/version.hpp"
#include "core/log.hpp"
#include "gate/gate_runtime.hpp"
#include "gate/update/forced_update.hpp"
#include "gate/update/handover_guard.hpp"
#include "gate/update/new_program_start.hpp"
#include "gate/update/package_install.hpp"
#include "gate/update/start_check.hpp"
#include "gate/update/update_manifest.hpp"
#include "platform/folders.hpp"
#include "platform/instance_channel.hpp"
#include "platform/instance_lock.hpp"
#include "platform/process.hpp"

namespace {

UpdateHttpSettings http_settings() {
  UpdateHttpSettings s;
  s.ca_pem = std::string(config::gate_ca_pem);
  return s;
}

// The new build takes the instance and the bus name this one lets go of;
// a failed one gives them back.
std::expected<void, std::string> start_and_hand_over(const ProgramUpdateHooks& hooks, const fs::path& path,
                                                     const std::vector<std::string>& args, const HandoverStart& site) {
  ProgramRole role;
  role.let_go = [&] {
    if (hooks.release_bus_name) hooks.release_bus_name();
    release_instance_lock();
  };
  role.take_back = [&] {
    // Another start may hold the instance for a moment (one that sees the
    // hand-over lets go at once): then it comes back as soon as it is free.
    // Either way a later start reaches this program through its channel
    // again, which the new program may have taken over.
    if (!take_instance_lock_when_free([] { (void)serve_instance_channel_again(); }))
      app_log("portao", "instancia em uso por outro processo: retomada quando liberada");
    if (hooks.reclaim_bus_name) hooks.reclaim_bus_name();
  };
  role.cut_short = [] { return handover_cut_short(); };
  return start_new_program(path, args, site, role);
}

class ProgramUpdateEnv final : public UpdateEnv {
 public:
  explicit ProgramUpdateEnv(const ProgramUpdateHooks& hooks) : hooks_(hooks) {}

  std::expected<std::string, std::string> fetch_manifest() override {
    return ::fetch_manifest(http_settings(), config::update_endpoint);
  }
  std::expected<std::vector<unsigned char>, std::string> fetch_package(const std::string& url,
                                                                       const ChunkCallback& on_chunk) override {
    return ::fetch_package(http_settings(), url, on_chunk);
  }
  void set_update_phase(Json detail) override {
    ::set_update_phase(gate_state_store(), hooks_.emit_gate_state, std::move(detail));
  }
  void sleep_ms(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  std::optional<std::string> installability() override {
    const auto target = this_installation();
    if (!target) return target.error();
    return installability_error(*target);
  }

  std::expected<void, std::string> install(std::span<const unsigned char> package) override {
    auto target = this_installation();
    if (!target) return std::unexpected(target.error());
    if (hooks_.started_with_game) target->arguments.emplace_back("--com-jogo");
    const auto start = [this](const fs::path& path, const std::vector<std::string>& args, const HandoverStart& site) {
      return start_and_hand_over(hooks_, path, args, site);
    };
    const auto check = [](const fs::path& program) {
      return run_start_check(program, start_check_bound, [] { return handover_cut_short(); });
    };
    {
      // Quitting meanwhile waits for the installation to be whole again.
      HandoverSpan span;
      if (auto installed = install_package(package, *target, check, start); !installed) return installed;
    }
    hooks_.end_process();
    return {};
  }

  std::expected<InstallTarget, std::string> this_installation() const {
    const auto program = current_executable();
    if (!program) return std::unexpected(std::string("o caminho do programa nao pode ser lido"));
    InstallTarget target;
    target.program_dir = program->parent_path();
    if (const auto data = app_identifier_dir()) target.preferred_staging = *data / "atualizacao";
    target.program_name = program->filename().string();
    // The new build takes the instance this one lets go of, reaches its
    // set-up and says so; this one ends then.
    target.arguments = {"--de", std::to_string(::getpid())};
    return target;
  }

 private:
  const ProgramUpdateHooks& hooks_;
};

}  // namespace

void set_update_phase(GateStateStore& store, const std::function<void()>& emit_gate_state, Json detail) {
  store.edit([&](GateRecord& r) {
    r.fase = "atualizando";
    r.update_detail = std::move(detail);
  });
  emit_gate_state();
}

std::optional<UpdateFailure> run_program_update(const ProgramUpdateHooks& hooks) {
  ProgramUpdateEnv env(hooks);
  auto error =
      run_forced_update(env, UpdateConfig{config::version, std::string(update_platform), config::updater_public_key});
  // The text goes to the log and may quote the server or the package.
  if (error) error->text = log_safe(error->text);
  return error;
}
