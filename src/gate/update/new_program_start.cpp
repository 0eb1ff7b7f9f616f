#include "gate/update/new_program_start.hpp"

#include <unistd.h>

#include <cstring>

#include "gate/update/inherited_handover.hpp"
#include "platform/process.hpp"
#include "platform/report_channel.hpp"

namespace {

class ProcessTakeoverWatch final : public TakeoverWatch {
 public:
  ProcessTakeoverWatch(WatchedProgram& program, int report, const std::function<bool()>& cut_short)
      : program_(program), report_(report), cut_short_(cut_short) {}
  std::optional<int> wait_end(std::chrono::milliseconds ms) override { return program_.wait_end(ms); }
  bool proved() override {
    if (!proved_ && open_) {
      const auto news = wait_report(report_, std::chrono::milliseconds(0));
      proved_ = news == ReportNews::Reported;
      open_ = news != ReportNews::Closed;
    }
    return proved_;
  }
  bool cut_short() override { return cut_short_ && cut_short_(); }

 private:
  WatchedProgram& program_;
  int report_;
  const std::function<bool()>& cut_short_;
  bool proved_ = false;
  bool open_ = true;
};

struct OwnedFd {
  int fd = -1;
  ~OwnedFd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::expected<void, std::string> start_new_program(const fs::path& program, const std::vector<std::string>& args,
                                                   const HandoverStart& site, const ProgramRole& role,
                                                   std::chrono::milliseconds bound) {
  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto channel = make_report_channel();
  if (!channel) return std::unexpected(std::string(std::strerror(channel.error())));
  OwnedFd keep{channel->keep};
  OwnedFd give{channel->give};
  StartExtras extras;
  extras.pass_fd = give.fd;
  extras.env = {std::string(handover_fd_variable) + "=3", std::string(handover_folder_variable) + "=" + site.folder.string()};

  // The new program can reach its set-up only in this program's role.
  if (role.let_go) role.let_go();
  const auto take_back = [&] {
    if (role.take_back) role.take_back();
  };
  auto started = start_watched(argv, program.parent_path(), extras);
  ::close(give.fd);  // only the new program holds that end now
  give.fd = -1;
  if (!started) {
    take_back();
    return std::unexpected(std::string(std::strerror(started.error())));
  }
  // The go-ahead only once the record names it: before that, nothing could
  // end it should this program die, and a later start would put the old
  // installation back under a new version still running.
  if (!site.record_started || !site.record_started(started->pid())) {
    (void)started->end_with_group();
    take_back();
    return std::unexpected(std::string("o registro da troca nao pode ser gravado"));
  }
  (void)send_go_ahead(keep.fd);
  ProcessTakeoverWatch watch(*started, keep.fd, role.cut_short);
  const auto outcome = await_takeover(watch, bound);
  if (outcome.kind == TakeoverOutcome::Kind::TookOver) return {};
  (void)started->end_with_group();
  take_back();
  return std::unexpected(takeover_failure_text(outcome, bound));
}
