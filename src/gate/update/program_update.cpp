#include "gate/update/program_update.hpp"

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "common/text.hpp"
#include "config/gate_ca.hpp"
#include "config/services.hpp"
#include "config/updater_key.hpp"
#include "config/version.hpp"
#include "gate/gate_runtime.hpp"
#include "gate/update/forced_update.hpp"
#include "gate/update/package_install.hpp"
#include "gate/update/takeover.hpp"
#include "gate/update/update_manifest.hpp"
#include "platform/folders.hpp"
#include "platform/instance_lock.hpp"
#include "platform/process.hpp"

namespace {

UpdateHttpSettings http_settings() {
  UpdateHttpSettings s;
  s.ca_pem = std::string(config::gate_ca_pem);
  return s;
}

class ProcessTakeoverWatch final : public TakeoverWatch {
 public:
  explicit ProcessTakeoverWatch(WatchedProgram& program) : program_(program) {}
  std::optional<int> wait_end(std::chrono::milliseconds ms) override { return program_.wait_end(ms); }
  bool instance_taken() override { return instance_held_elsewhere(); }

 private:
  WatchedProgram& program_;
};

// Starts the new program with the instance let go, and keeps this one's role
// until the new one has taken it; on any failure the new program is ended
// and this one holds the instance again, so the caller can put the old
// installation back.
std::expected<void, std::string> start_and_hand_over(const fs::path& path, const std::vector<std::string>& args) {
  std::vector<std::string> argv{path.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  release_instance_lock();
  auto program = start_watched(argv, path.parent_path());
  if (!program) {
    (void)mark_instance();
    return std::unexpected(std::string(std::strerror(program.error())));
  }
  ProcessTakeoverWatch watch(*program);
  const auto outcome = await_takeover(watch);
  if (outcome.kind == TakeoverOutcome::Kind::TookOver) return {};
  if (outcome.kind == TakeoverOutcome::Kind::Stalled) (void)program->kill_and_wait();
  (void)mark_instance();
  return std::unexpected(takeover_failure_text(outcome));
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
    // The new build takes the instance this one lets go of, then waits for
    // this one to end before it goes on with its start.
    target.arguments = {"--de", std::to_string(::getpid())};
    if (hooks_.started_with_game) target.arguments.emplace_back("--com-jogo");
    const auto start = [](const fs::path& path, const std::vector<std::string>& args) {
      return start_and_hand_over(path, args);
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
