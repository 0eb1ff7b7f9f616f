// The new program's start: it takes a hand-over only from the program that
// started it, for one of that installation's staging folders, and goes on
// only once the old program said it has recorded it; anything else ends it
// before it acts on a folder.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include "gate/update/handover_record.hpp"
#include "gate/update/inherited_handover.hpp"
#include "platform/report_channel.hpp"
#include "support/temp_dir.hpp"

using namespace std::chrono_literals;

namespace {

// A line as the old program gives it: our end kept, the other end at a
// descriptor of 3 or more without close-on-exec, as a started program finds it.
struct GivenLine {
  GivenLine() {
    auto channel = make_report_channel();
    if (!channel) throw std::runtime_error("socketpair");
    keep = channel->keep;
    given = ::fcntl(channel->give, F_DUPFD, 3);
    ::close(channel->give);
  }
  ~GivenLine() {
    if (keep >= 0) ::close(keep);
  }
  EnvLookup env(const fs::path& folder) const {
    return [fd = std::to_string(given), folder](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == handover_fd_variable) return fd;
      if (std::string_view(name) == handover_folder_variable) return folder.string();
      return std::nullopt;
    };
  }
  int keep = -1;
  int given = -1;
};

class InheritedHandover : public ::testing::Test {
 protected:
  void SetUp() override {
    parent_ = dir_ / "data/atualizacao";
    staging_ = parent_ / (std::string(staging_prefix) + "abc123");
    fs::create_directories(staging_);
    // The socket pairs below are made by this process: it is their "starter".
    trust_.starter = ::getpid();
    trust_.staging_parents = {parent_, dir_ / "prefix/lib"};
  }
  TempDir dir_;
  fs::path parent_, staging_;
  HandoverTrust trust_;
};

}  // namespace

TEST_F(InheritedHandover, GoesOnOnlyOnceTheOldProgramHasRecordedIt) {
  enum class Old { GoAhead, Gone, Silent };
  const struct {
    Old old;
    bool goes_on;
  } cases[] = {{Old::GoAhead, true}, {Old::Gone, false}, {Old::Silent, false}};
  for (const auto& c : cases) {
    GivenLine line;
    if (c.old == Old::GoAhead) {
      ASSERT_TRUE(send_go_ahead(line.keep));
    }
    if (c.old == Old::Gone) {
      ::close(line.keep);
      line.keep = -1;
    }
    EXPECT_EQ(take_inherited_handover(trust_, line.env(staging_), 50ms), c.goes_on) << static_cast<int>(c.old);
    EXPECT_EQ(inherited_handover_folder(), c.goes_on ? std::optional<fs::path>(staging_) : std::nullopt);
    if (c.goes_on) {
      // Nothing this program starts inherits the line.
      EXPECT_TRUE(::fcntl(line.given, F_GETFD) & FD_CLOEXEC);
    }
    confirm_handover_and_finish(false);  // lets go of it again
  }
  // An ordinary start has nothing to wait for.
  EXPECT_TRUE(take_inherited_handover(trust_, [](const char*) { return std::optional<std::string>(); }, 50ms));
  EXPECT_FALSE(inherited_handover_folder());
}

// A line from anyone but the starter, or naming anything but one of the
// installation's staging folders, is no hand-over: the start ends, and the
// folder named, whatever it holds, is never touched.
TEST_F(InheritedHandover, ALineFromAStrangerOrForAnotherFolderIsRefused) {
  const fs::path documents = dir_ / "documents";
  fs::create_directories(documents);
  spit(documents / "carta.txt", "keep me");
  const fs::path link = parent_ / (std::string(staging_prefix) + "link");
  fs::create_directory_symlink(documents, link);
  const fs::path stray = dir_ / "elsewhere" / (std::string(staging_prefix) + "abc123");
  fs::create_directories(stray);
  const struct {
    const char* what;
    fs::path folder;
    bool from_starter;
    bool goes_on;
  } cases[] = {
      {"the starter, a staging folder", staging_, true, true},
      {"a stranger's line", staging_, false, false},
      {"a folder with documents", documents, true, false},
      {"a staging name linking elsewhere", link, true, false},
      {"a staging folder elsewhere", stray, true, false},
      {"a relative path", fs::relative(staging_, fs::current_path()), true, false},
  };
  for (const auto& c : cases) {
    fs::create_directories(staging_);
    GivenLine line;
    ASSERT_TRUE(send_go_ahead(line.keep));
    HandoverTrust trust = trust_;
    if (!c.from_starter) trust.starter = ::getppid();
    EXPECT_EQ(take_inherited_handover(trust, line.env(c.folder), 50ms), c.goes_on) << c.what;
    // Set up as the instance, with the old program gone: the hand-over's
    // folder is what it would act on.
    ::close(line.keep);
    line.keep = -1;
    confirm_handover_and_finish(true);
    EXPECT_EQ(slurp(documents / "carta.txt"), "keep me") << c.what;
    EXPECT_FALSE(fs::exists(documents / staging_confirmed)) << c.what;
  }
}
