#include "gate/update/program_update.hpp"

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "common/text.hpp"
#include "config/services.hpp"
#include "config/updater_key.hpp"
#include "config/version.hpp"
#include "gate/gate_runtime.hpp"
#include "gate/update/forced_update.hpp"
#include "gate/update/package_install.hpp"
#include "gate/update/update_manifest.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"

namespace {

UpdateHttpSettings http_settings() {
  UpdateHttpSettings s;
  s.ca_file = config::gate_ca_file;
  return s;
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

  std::expected<void, std::string> install(std::span<const unsigned char> package) override {
    const auto program = current_executable();
    if (!program) return std::unexpected(std::string("o caminho do programa nao pode ser lido"));
    InstallTarget target;
    target.program_dir = program->parent_path();
    if (const auto data = app_identifier_dir()) target.preferred_staging = *data / "atualizacao";
    target.program_name = program->filename().string();
    // The new build waits for this one to end before it starts up.
    target.arguments = {"--de", std::to_string(::getpid())};
    if (hooks_.started_with_game) target.arguments.emplace_back("--com-jogo");
    const auto start = [](const fs::path& path, const std::vector<std::string>& args) -> std::expected<void, std::string> {
      std::vector<std::string> argv{path.string()};
      argv.insert(argv.end(), args.begin(), args.end());
      const auto started = spawn_detached(argv, path.parent_path());
      if (!started) return std::unexpected(std::string(std::strerror(started.error())));
      return {};
    };
    if (auto installed = install_package(package, target, start); !installed) return installed;
    hooks_.end_process();
    return {};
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

std::optional<std::string> run_program_update(const ProgramUpdateHooks& hooks) {
  ProgramUpdateEnv env(hooks);
  const auto error =
      run_forced_update(env, UpdateConfig{config::version, std::string(update_platform), config::updater_public_key});
  // The text goes to the log and may quote the server or the package.
  if (error) return log_safe(*error);
  return std::nullopt;
}
