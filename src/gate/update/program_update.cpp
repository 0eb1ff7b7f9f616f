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
#include "core/log.hpp"
#include "gate/gate_runtime.hpp"
#include "gate/update/forced_update.hpp"
#include "gate/update/handover_guard.hpp"
#include "gate/update/handover_site.hpp"
#include "gate/update/package_install.hpp"
#include "gate/update/takeover.hpp"
#include "gate/update/update_manifest.hpp"
#include "platform/folders.hpp"
#include "platform/instance_channel.hpp"
#include "platform/instance_lock.hpp"
#include "platform/process.hpp"
#include "platform/report_channel.hpp"

namespace {

UpdateHttpSettings http_settings() {
  UpdateHttpSettings s;
  s.ca_pem = std::string(config::gate_ca_pem);
  return s;
}

class ProcessTakeoverWatch final : public TakeoverWatch {
 public:
  ProcessTakeoverWatch(WatchedProgram& program, int report) : program_(program), report_(report) {}
  std::optional<int> wait_end(std::chrono::milliseconds ms) override { return program_.wait_end(ms); }
  bool proved() override {
    if (!proved_ && open_) {
      const auto news = wait_report(report_, std::chrono::milliseconds(0));
      proved_ = news == ReportNews::Reported;
      open_ = news != ReportNews::Closed;
    }
    return proved_;
  }
  bool cut_short() override { return handover_cut_short(); }

 private:
  WatchedProgram& program_;
  int report_;
  bool proved_ = false;
  bool open_ = true;
};

struct OwnedFd {
  int fd = -1;
  ~OwnedFd() {
    if (fd >= 0) ::close(fd);
  }
};

// Starts the new program with the instance and the bus name let go, and
// keeps this one's role until the new one has reported that it took over
// and is set up; on any failure the new program is ended with everything it
// started, and this one holds the instance and its name again, so the
// caller can put the old installation back.
std::expected<void, std::string> start_and_hand_over(const ProgramUpdateHooks& hooks, const fs::path& path,
                                                     const std::vector<std::string>& args, const HandoverStart& site) {
  std::vector<std::string> argv{path.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto channel = make_report_channel();
  if (!channel) return std::unexpected(std::string(std::strerror(channel.error())));
  OwnedFd keep{channel->keep};
  OwnedFd give{channel->give};
  StartExtras extras;
  extras.pass_fd = give.fd;
  extras.env = {std::string(handover_fd_variable) + "=3", std::string(handover_folder_variable) + "=" + site.folder.string()};

  // The new program can reach its set-up only as the instance and the
  // bus's owner of the application's name.
  if (hooks.release_bus_name) hooks.release_bus_name();
  release_instance_lock();
  const auto take_back = [&] {
    // Another start may hold the instance for a moment (one that sees the
    // hand-over lets go at once): then it comes back as soon as it is free.
    // Either way a later start reaches this program through its channel
    // again, which the new program may have taken over.
    if (!take_instance_lock_when_free([] { (void)serve_instance_channel_again(); }))
      app_log("portao", "instancia em uso por outro processo: retomada quando liberada");
    if (hooks.reclaim_bus_name) hooks.reclaim_bus_name();
  };
  auto program = start_watched(argv, path.parent_path(), extras);
  ::close(give.fd);  // only the new program holds that end now
  give.fd = -1;
  if (!program) {
    take_back();
    return std::unexpected(std::string(std::strerror(program.error())));
  }
  if (site.started) site.started(program->pid());
  // Recorded: the new program may go on (it waits for this before anything).
  (void)send_go_ahead(keep.fd);
  ProcessTakeoverWatch watch(*program, keep.fd);
  const auto outcome = await_takeover(watch);
  if (outcome.kind == TakeoverOutcome::Kind::TookOver) return {};
  (void)program->end_with_group();
  take_back();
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
    {
      // Quitting meanwhile waits for the installation to be whole again.
      HandoverSpan span;
      if (auto installed = install_package(package, *target, start); !installed) return installed;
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
