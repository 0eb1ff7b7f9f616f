// The diagnostics worker over a scripted sender and a clock that moves only
// while it waits: what reaches the disk queue, what each upload run sends,
// what goes back to the queue and how long it waits after a failure.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "diag_fakes.hpp"
#include "gate/diag/batch.hpp"
#include "gate/diag/forget.hpp"
#include "gate/diag/program.hpp"
#include "gate/diag/queue_file.hpp"
#include "support/temp_dir.hpp"

namespace {

using diag::Worker;

// Lets this process's address space grow by at most `bytes` from here on.
void cap_address_space_growth(std::size_t bytes) {
  // Reads the first field of /proc/self/statm, the process's current size in pages; if the file
  // cannot be opened or parsed, pages stays 0 and the cap becomes `bytes` alone.
  std::size_t pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%zu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  // Soft limit is the current size in bytes plus the allowance, e.g. 1000 pages of 4096 bytes plus
  // 256 MiB; the hard limit stays unlimited, so only allocations past this point can fail.
  const rlimit cap{pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + bytes, RLIM_INFINITY};
  ::setrlimit(RLIMIT_AS, &cap);
}

// Upload runs are an hour apart; run_batch reports the same span in seconds (3600).
constexpr std::int64_t hour_ms = 3'600'000;

// Builds one queue line of type "erro" at time t. `pad` repeats 'm' in the message to grow the
// line: 40 gives small lines, 5000 tests the byte budget, and 60'000 makes a line too large to
// send.
std::string event(std::uint64_t t, std::size_t pad = 0) {
  return diag::event_line("erro", t, Json{{"msg", std::string(pad, 'm')}, {"onde", "x"}});
}

// The worker is declared after shared, sender and env, so those are constructed before it is built
// from them.
struct WorkerFixture : ::testing::Test {
  TempDir dir;
  diag::Shared shared;
  ScriptedSender sender;
  FakeWorkerEnv env;
  Worker worker{shared, sender, env};

  // Every test starts with uploads switched on and the directory set; tests about the off state
  // switch it off themselves.
  WorkerFixture() {
    shared.set_dir(dir.path());
    shared.enabled = true;
  }
  fs::path queue() const { return dir / "fila.jsonl"; }
  // Event times come from the fake wall clock, so events made with now() fall inside the age
  // window the worker accepts.
  std::uint64_t now() const { return static_cast<std::uint64_t>(env.wall); }
  void store(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    spit(queue(), text);
  }
  std::vector<std::string> stored() const {
    return fs::exists(queue()) ? diag::split_queue_lines(slurp(queue())) : std::vector<std::string>{};
  }
  // The fake monotonic clock only moves while the worker waits, so each turn() advances env.mono
  // by whatever it chose to wait.
  void run_until(std::int64_t mono) {
    while (env.mono < mono) worker.turn();
  }
  // Counts only events in "/v1/lote" requests, leaving forget requests out.
  std::size_t events_sent() const {
    std::size_t n = 0;
    for (const auto& s : sender.sent) n += s.path == "/v1/lote" ? s.body["eventos"].size() : 0;
    return n;
  }
};

// The id file is made only when a batch actually goes out, so five idle hours leave no id behind.
TEST_F(WorkerFixture, NothingRecordedSendsNothingAndMakesNoId) {
  worker.start();
  run_until(env.mono + 5 * hour_ms);
  EXPECT_TRUE(sender.sent.empty());
  EXPECT_FALSE(fs::exists(dir / "id"));
}

TEST_F(WorkerFixture, RecordedEventReachesTheFileThenTheServiceAfterAnHour) {
  const std::int64_t start = env.mono;
  worker.start();
  shared.queue.push(event(now()));
  worker.turn();
  // One turn drains the in-memory queue to the file and then waits exactly wait_ms.
  EXPECT_EQ(env.mono - start, Worker::wait_ms);
  EXPECT_EQ(stored().size(), 1u);
  EXPECT_TRUE(sender.sent.empty());

  // Just before the hour nothing has gone up; within one more wait after it, exactly one request
  // has.
  run_until(start + hour_ms - Worker::wait_ms);
  EXPECT_TRUE(sender.sent.empty());
  run_until(start + hour_ms + Worker::wait_ms);
  ASSERT_EQ(sender.sent.size(), 1u);
  const Json& body = sender.sent[0].body;
  EXPECT_EQ(sender.sent[0].path, "/v1/lote");
  const std::string id = slurp(dir / "id");
  EXPECT_TRUE(diag::is_install_id(id));
  // Everything but the events is the envelope, filled from the fake environment plus the id just
  // written.
  Json envelope = body;
  envelope.erase("eventos");
  EXPECT_EQ(envelope, (Json{{"idioma", "pt-BR"}, {"install_id", id}, {"jogo", "0.21.784"}, {"jogo_build", "19571416"},
                            {"resolucao", "1920x1080"}, {"so", "Linux 6.1.0"}, {"versao", "2.7.0"}}));
  EXPECT_EQ(body["eventos"][0]["tipo"], "erro");
  // A delivered run deletes the queue file instead of leaving it empty.
  EXPECT_FALSE(fs::exists(queue()));

  // The next hour's run finds nothing; the id stays.
  shared.queue.push(event(now()));
  // The second run reuses the id from the file rather than making a new one.
  run_until(env.mono + hour_ms + 2 * Worker::wait_ms);
  ASSERT_EQ(sender.sent.size(), 2u);
  EXPECT_EQ(sender.sent[1].body["install_id"], id);
}

// An unknown language falls back to "en", and the missing game and a 9x1080 monitor leave their
// keys out.
TEST_F(WorkerFixture, EnvelopeLeavesOutWhatIsUnknown) {
  env.language = "xx";
  env.game = {};
  env.monitor = std::pair{9u, 1080u};
  store({event(now())});
  worker.run_batch();
  ASSERT_EQ(sender.sent.size(), 1u);
  const Json& body = sender.sent[0].body;
  EXPECT_EQ(body["idioma"], "en");
  for (const char* key : {"jogo", "jogo_build", "resolucao"}) EXPECT_FALSE(body.contains(key)) << key;
  // idioma_of is case-sensitive: "zh-Hans" passes as written, while "PT-BR" is unknown and becomes
  // "en", as does null.
  EXPECT_EQ(diag::idioma_of(nullptr), "en");
  EXPECT_EQ(diag::idioma_of("zh-Hans"), "zh-Hans");
  EXPECT_EQ(diag::idioma_of("PT-BR"), "en");
}

TEST_F(WorkerFixture, FiveBatchesOf400PerRunTheRestWaitsAnHour) {
  std::vector<std::string> lines;
  for (int i = 0; i < 2500; ++i) lines.push_back(event(now(), 40));
  store(lines);
  EXPECT_EQ(worker.run_batch(), 3600);
  ASSERT_EQ(sender.sent.size(), 5u);
  for (const auto& s : sender.sent) EXPECT_EQ(s.body["eventos"].size(), 400u);
  EXPECT_EQ(stored().size(), 500u);
  EXPECT_EQ(stored().front(), lines[2000]);
  worker.run_batch();
  EXPECT_EQ(events_sent(), 2500u);
}

// Thirty lines of about 5000 bytes cannot fit one request under batch_max_bytes, so they split
// into at least three, each within the budget.
TEST_F(WorkerFixture, BatchesStayWithinTheByteBudget) {
  std::vector<std::string> lines;
  for (int i = 0; i < 30; ++i) lines.push_back(event(now(), 5000));
  store(lines);
  worker.run_batch();
  ASSERT_GE(sender.sent.size(), 3u);
  for (const auto& s : sender.sent) EXPECT_LE(json_text(s.body).size(), diag::batch_max_bytes);
  EXPECT_EQ(events_sent(), 30u);
}

// Each failed run doubles the base delay from 3600 s to a 21600 s cap, adding a jitter below 60 s;
// a Retry-After of 600 s is below the base and changes nothing.
TEST_F(WorkerFixture, BackOffDoublesToSixHoursAndHonoursRetryAfter) {
  const std::vector<std::string> lines = {event(now()), event(now())};
  spit(dir / "id", "3f2504e0-4f89-41d3-9a0c-0305e82c3301");
  env.random = 61;  // jitter 1, then 2, ...
  std::vector<std::int64_t> delays;
  for (int i = 0; i < 4; ++i) {
    store(lines);
    sender.script.push_back(retry_after(600));
    delays.push_back(worker.run_batch());
    EXPECT_EQ(stored(), lines);  // put back, in order
  }
  // 3600+1, 7200+2, 14400+3, then 21600+4 once the cap is reached.
  EXPECT_EQ(delays, (std::vector<std::int64_t>{3601, 7202, 14403, 21604}));
  sender.script.push_back(retry_after(30000));
  // A Retry-After of 30000 s is still capped at 21600; the jitter of this run, derived from the
  // fake's current random value, is taken off before comparing.
  EXPECT_EQ(worker.run_batch() - static_cast<std::int64_t>((env.random - 1) % 60), 21600);
  EXPECT_EQ(worker.failures(), 5);
  // A delivered batch resets the failure count and brings back the plain hourly delay.
  EXPECT_EQ(worker.run_batch(), 3600);  // delivered
  EXPECT_EQ(worker.failures(), 0);

  int failures = 0;
  // With no failures yet and retry_later, the delay is the 3600 s base plus the given jitter of
  // 59.
  EXPECT_EQ(diag::backoff_delay_s(failures, retry_later(), 59), 3659);
  failures = 10;
  EXPECT_EQ(diag::backoff_delay_s(failures, retry_after(30000), 0), 21600);
  // At ten failures with a long Retry-After, the delay is the 21600 s cap, and the count passed by
  // reference is left at 10.
  EXPECT_EQ(failures, 10);
}

TEST_F(WorkerFixture, FailureRequeuesTheBatchAndLaterEventsBeforeNewOnes) {
  std::vector<std::string> lines;
  for (int i = 0; i < 900; ++i) lines.push_back(event(now() - i));
  store(lines);
  sender.script = {{diag::SendOutcome::Kind::delivered, 0, 200}, retry_later()};
  // The line is written during the second send, the one scripted to fail.
  sender.during = [this, n = 0]() mutable {
    if (++n == 2) spit(queue(), event(now() + 5) + "\n");  // appended meanwhile
  };
  worker.run_batch();
  const auto after = stored();
  ASSERT_EQ(after.size(), 501u);
  EXPECT_EQ(after.front(), lines[400]);
  EXPECT_EQ(after.back(), event(now() + 5));
}

// A 404 refusal drops its batch of 400 without counting as a failure, the run goes on with the
// other 100, and nothing is put back.
TEST_F(WorkerFixture, RefusedBatchIsDroppedAndTheRunGoesOn) {
  std::vector<std::string> lines;
  for (int i = 0; i < 500; ++i) lines.push_back(event(now()));
  store(lines);
  sender.script.push_back(refused(404));
  EXPECT_EQ(worker.run_batch(), 3600);
  ASSERT_EQ(sender.sent.size(), 2u);
  EXPECT_EQ(sender.sent[1].body["eventos"].size(), 100u);
  EXPECT_EQ(worker.failures(), 0);
  EXPECT_TRUE(stored().empty());
}

// Kept: 29 days back, 23 hours ahead and, by elimination, the line ending in a carriage return.
// Dropped: 30 days back, a day ahead, non-objects, fractional, negative or missing t, broken JSON
// and the oversized line.
TEST_F(WorkerFixture, LinesThatCannotBeSentAreDiscarded) {
  const std::uint64_t day = 86'400'000;
  store({event(now() - 29 * day), event(now() - 30 * day), event(now() + day), event(now() + 23 * 3'600'000),
         "[1,2]", "{\"t\":1.5}", "{\"t\":-3}", "{\"tipo\":\"erro\"}", "{\"t\":", "nul", event(now()) + "\r",
         event(now(), 60'000)});
  worker.run_batch();
  ASSERT_EQ(sender.sent.size(), 1u);
  const Json& events = sender.sent[0].body["eventos"];
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]["t"], now() - 29 * day);
  EXPECT_EQ(events[1]["t"], now() + 23 * 3'600'000);
  // Discarded lines are not requeued, so the file is gone after the run.
  EXPECT_TRUE(stored().empty());
}

// A file holding only an oversized line sends no request and is still deleted.
TEST_F(WorkerFixture, OnlyATooLargeLineSendsNothing) {
  store({event(now(), 60'000)});
  worker.run_batch();
  EXPECT_TRUE(sender.sent.empty());
  EXPECT_TRUE(stored().empty());
}

TEST_F(WorkerFixture, GarbageQueueFileIsDiscarded) {
  // The explicit length of 20 keeps the 0xff 0xfe bytes; with one unreadable line the whole file
  // is dropped without a request.
  spit(queue(), std::string("{\"t\":1}\n\xff\xfe garbage\n", 20));
  worker.run_batch();
  EXPECT_TRUE(sender.sent.empty());
  EXPECT_FALSE(fs::exists(queue()));

  // About 50 MB of non-JSON lines, then one event: only that event goes up, although it lacks a
  // final line feed.
  std::string big;
  while (big.size() < 50'000'000) big += "garbage that is not json at all, line after line\n";
  spit(queue(), big + event(now()));  // a last line without its line feed still counts
  worker.run_batch();
  ASSERT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(sender.sent[0].body["eventos"].size(), 1u);
}

TEST_F(WorkerFixture, InvalidIdIsReplacedByANewLowerCaseOne) {
  // Upper-case hex, control bytes and an empty file each yield a new valid id, which is written
  // back and used for the batch.
  for (const std::string junk : {"3F2504E0-4F89-41D3-9A0C-0305E82C3301", "junk\x01\xff", ""}) {
    spit(dir / "id", junk);
    store({event(now())});
    worker.run_batch();
    const std::string id = slurp(dir / "id");
    EXPECT_TRUE(diag::is_install_id(id)) << id;
    EXPECT_EQ(sender.sent.back().body["install_id"], id);
  }
  // Whitespace and a line feed around an otherwise valid id are trimmed, and the id is kept.
  spit(dir / "id", "  3f2504e0-4f89-41d3-9a0c-0305e82c3301\n");
  store({event(now())});
  worker.run_batch();
  EXPECT_EQ(sender.sent.back().body["install_id"], "3f2504e0-4f89-41d3-9a0c-0305e82c3301");
}

// Switching off during the first request ends the run after it: the other 500 lines are neither
// sent nor put back, and the run still returns 3600.
TEST_F(WorkerFixture, SwitchedOffDuringARunStopsBeforeTheNextRequest) {
  std::vector<std::string> lines;
  for (int i = 0; i < 900; ++i) lines.push_back(event(now()));
  store(lines);
  sender.during = [this] { shared.enabled = false; };
  EXPECT_EQ(worker.run_batch(), 3600);
  EXPECT_EQ(sender.sent.size(), 1u);
  EXPECT_TRUE(stored().empty());
  // Off: nothing is read, appended or sent, and no id is made.
  fs::remove(dir / "id");
  store(lines);
  shared.queue.push(event(now()));
  worker.start();
  run_until(env.mono + 2 * hour_ms);
  EXPECT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(stored().size(), 900u);
  EXPECT_FALSE(fs::exists(dir / "id"));
}

// The forget request waits for the upload in flight (most_at_once is 1), and the remaining 500
// lines of the forgotten id are neither sent nor requeued.
TEST_F(WorkerFixture, ForgetDuringAnUploadGoesAfterItAndEndsTheRun) {
  const std::string id = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";
  spit(dir / "id", id);
  store(std::vector<std::string>(900, event(now())));  // three requests' worth
  std::thread forget_thread;
  std::atomic<int> calls{0};
  sender.during = [&] {
    if (calls++ != 0) return;
    // The player switches off while the first batch is up, and on again.
    diag::diag_forget(shared, [&] { forget_thread = std::thread([&] { diag::diag_forget_pass(shared, sender); }); });
    shared.enabled = true;
    // Room for the forget request to overtake this upload, were it free to.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    // Polls every 5 ms for up to 300 ms and ends early only if a forget request got out while the
    // upload was still up.
    while (sender.count("/v1/esquecer") == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  worker.run_batch();
  forget_thread.join();

  ASSERT_EQ(sender.sent.size(), 2u);  // no later batch of the forgotten id
  EXPECT_EQ(sender.sent[0].path, "/v1/lote");
  EXPECT_EQ(sender.sent[1].path, "/v1/esquecer");
  EXPECT_EQ(sender.sent[1].body, (Json{{"install_id", id}}));
  EXPECT_EQ(sender.most_at_once, 1);
  EXPECT_TRUE(stored().empty());  // what the run still held went neither up nor back
  EXPECT_FALSE(fs::exists(dir / "id"));

  // The next run's events go under a new id.
  store({event(now())});
  worker.run_batch();
  ASSERT_EQ(sender.sent.size(), 3u);
  // The batch after the forget creates a new id, since the old id file was removed.
  EXPECT_NE(sender.sent[2].body["install_id"], id);
}

// late_store_ms is how long after an unanswered upload the service may still store it; a forget
// sent inside that window is kept in "esquecer" and sent again later.
TEST_F(WorkerFixture, UnansweredUploadIsFollowedByTheForgetAgainOnceItCouldBeStored) {
  const std::string id = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";
  const Json forget_body{{"install_id", id}};
  std::int64_t real_ms = 0;
  // The fake real-time clock moves only where the code here advances it.
  shared.clock_ms = [&] { return real_ms; };
  shared.late_store_ms = 60'000;
  spit(dir / "id", id);
  store({event(now())});
  std::thread forget_thread;
  sender.script = {unanswered()};
  sender.during = [&] {
    // Acts once, during the first upload, which is scripted to get no answer.
    if (sender.count("/v1/lote") != 1 || forget_thread.joinable()) return;
    // The player switches off while the service holds the upload past our timeout.
    diag::diag_forget(shared, [&] { forget_thread = std::thread([&] { diag::diag_forget_pass(shared, sender); }); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Moves real time 20 s on while the upload is unanswered, well inside the 60 s window.
    real_ms += 20'000;
  };
  worker.run_batch();
  forget_thread.join();
  sender.during = nullptr;
  ASSERT_EQ(sender.sent.size(), 2u);
  EXPECT_EQ(sender.sent[1].body, forget_body);
  // Taken, yet the service may store the batch after it: the id waits for another.
  EXPECT_EQ(slurp(dir / "esquecer"), id + "\n");
  EXPECT_FALSE(fs::exists(dir / "id"));

  // Thirty seconds later the window has not yet closed: the pass sends again and keeps the file;
  // thirty more and it has, so the file goes after a third request.
  real_ms += 30'000;  // a pass too early sends it once more and keeps it
  diag::diag_forget_pass(shared, sender);
  EXPECT_TRUE(fs::exists(dir / "esquecer"));
  real_ms += 30'000;
  diag::diag_forget_pass(shared, sender);
  EXPECT_FALSE(fs::exists(dir / "esquecer"));
  EXPECT_EQ(sender.count("/v1/esquecer"), 3u);

  // An unanswered upload long before the forget needs no second request.
  spit(dir / "id", id);
  // The earlier forget switched uploads off; this turns them back on for the new upload.
  shared.enabled = true;
  store({event(now())});
  sender.script = {unanswered()};
  worker.run_batch();
  real_ms += 60'000;
  diag::diag_forget(shared, [&] { diag::diag_forget_pass(shared, sender); });
  EXPECT_EQ(sender.count("/v1/esquecer"), 4u);
  EXPECT_FALSE(fs::exists(dir / "esquecer"));
}

// Lines drained just before a forget, still on their way to the disk when
// the player switches on again, belong to the forgotten id.
TEST_F(WorkerFixture, LinesDrainedBeforeAForgetStayOffTheDiskWhenSwitchedOnAgain) {
  worker.start();
  shared.queue.push(event(now()));
  // While the lock is held, the worker's turn can drain the in-memory queue but not append to the
  // file.
  std::unique_lock files(shared.file_lock);  // the worker's append waits here
  std::thread turn([this] { worker.turn(); });
  while (shared.queue.size() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // What a forget does under the lock, then the switch back on.
  shared.enabled = false;
  ++shared.forgets;
  shared.enabled = true;
  files.unlock();
  turn.join();
  EXPECT_FALSE(fs::exists(queue()));
  // A line drained after the switch-on carries the new forgets value and is stored.
  shared.queue.push(event(now()));
  worker.turn();
  EXPECT_EQ(stored().size(), 1u);
}

// When the queue file cannot be deleted, a run sends nothing, since its events could go up again,
// and says so only once, naming the file.
TEST_F(WorkerFixture, QueueThatCannotBeDeletedSendsNothingAndSaysSoOnce) {
  store({event(now())});
  env.queue_file_stays = true;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(worker.run_batch(), 3600);
  EXPECT_TRUE(sender.sent.empty());
  EXPECT_EQ(stored().size(), 1u);
  ASSERT_EQ(env.logged.size(), 1u);
  EXPECT_NE(env.logged[0].find("fila.jsonl"), std::string::npos);

  // Once it can go, its events go up once; a new failure is said again.
  env.queue_file_stays = false;
  // Once deletion works, the event goes up exactly once over two runs; a later failure is logged
  // afresh.
  worker.run_batch();
  worker.run_batch();
  EXPECT_EQ(events_sent(), 1u);
  env.queue_file_stays = true;
  store({event(now())});
  worker.run_batch();
  EXPECT_EQ(events_sent(), 1u);
  EXPECT_EQ(env.logged.size(), 2u);
}

// A queue file of a terabyte (sparse) with events at its end: the upload run
// and the trim read only its newest part. Run in a child whose address space
// is capped a little above what it uses now, so reading more fails fast.
TEST_F(WorkerFixture, HugeQueueFileIsReadFromItsEndOnly) {
  const std::vector<std::string> last = {event(now(), 10), event(now(), 20)};
  // Makes a sparse 1 TiB file: the leading line feed ends the run of zero bytes, so the two events
  // start on their own lines.
  const auto make_huge = [&] {
    std::string tail = "\n";
    for (const auto& line : last) tail += line + "\n";
    const int fd = ::open(queue().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const auto size = static_cast<off_t>(1ULL << 40);
    const bool made = fd >= 0 && ::ftruncate(fd, size) == 0 &&
                      ::pwrite(fd, tail.data(), tail.size(), size - static_cast<off_t>(tail.size())) ==
                          static_cast<ssize_t>(tail.size());
    if (fd >= 0) ::close(fd);
    return made;
  };
  // Where the file system refuses the size or the write, the case is skipped rather than failed.
  if (!make_huge()) GTEST_SKIP() << "this file system takes no sparse file of 1 TiB";
  // Runs in a death-test child under the address-space cap; _Exit returns the verdict without
  // destructors, and both the run (two events sent, file deleted) and a trim of a fresh huge file
  // must succeed.
  EXPECT_EXIT(
      {
        cap_address_space_growth(256 << 20);
        worker.run_batch();
        const bool sent = sender.sent.size() == 1 && sender.sent[0].body["eventos"].size() == 2 &&
                          json_text(sender.sent[0].body["eventos"][1]) == last[1] && !fs::exists(queue());
        const bool trimmed = make_huge() && (diag::trim_diag_queue_file(queue()), stored() == last);
        std::_Exit(sent && trimmed ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Forget passes run even while uploads are off: first at 30 s, then every 600 s after a failure,
// so the second is at 630 s and not by 615 s, and the third, at 1230 s, is delivered.
TEST_F(WorkerFixture, ForgetPassesRunAfter30SecondsThenEvery600) {
  const std::string id = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";
  spit(dir / "esquecer", id + "\n");
  sender.script = {retry_later(), retry_later()};
  shared.enabled = false;  // forget passes run regardless
  const std::int64_t start = env.mono;
  worker.start();
  run_until(start + 30'000);
  ASSERT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(sender.sent[0].path, "/v1/esquecer");
  EXPECT_EQ(sender.sent[0].body, (Json{{"install_id", id}}));
  run_until(start + 615'000);
  EXPECT_EQ(sender.sent.size(), 1u);
  run_until(start + 630'000);
  EXPECT_EQ(sender.sent.size(), 2u);
  run_until(start + 1'230'000);
  EXPECT_EQ(sender.sent.size(), 3u);  // delivered this time
  EXPECT_FALSE(fs::exists(dir / "esquecer"));
}

// Only a developer build reads the setting; within 1..100000 it is taken as is, and anything out
// of range, unparsable or unset gives 1 rather than being clamped.
TEST(DiagWorkerSpeed, OnlyADeveloperBuildTakesItFromTheEnvironment) {
  struct Case {
    bool developer_build;
    std::optional<std::string> setting;
    std::int64_t speed;
  };
  for (const auto& c : std::vector<Case>{{true, "1200", 1200},
                                         {true, "100000", 100000},
                                         {true, std::nullopt, 1},
                                         {true, "1", 1},
                                         {true, "100001", 1},
                                         {true, "12x", 1},
                                         {false, "1200", 1},
                                         {false, "2", 1}})
    EXPECT_EQ(diag::worker_speed(c.developer_build, c.setting), c.speed) << c.developer_build << " " << c.setting.value_or("-");
}

// Only a developer build shortens the timeout, within 1000..20000 ms; 999, 20001, unset or a
// release build all give 20000.
TEST(DiagRequestTimeout, OnlyADeveloperBuildShortensIt) {
  struct Case {
    bool developer_build;
    std::optional<std::string> setting;
    long timeout_ms;
  };
  for (const auto& c : std::vector<Case>{{true, "2000", 2000},
                                         {true, "1000", 1000},
                                         {true, "999", 20000},
                                         {true, "20001", 20000},
                                         {true, std::nullopt, 20000},
                                         {false, "2000", 20000}})
    EXPECT_EQ(diag::request_timeout_ms(c.developer_build, c.setting), c.timeout_ms) << c.setting.value_or("-");
}

TEST(DiagQueueFile, TrimAtTheCap) {
  TempDir dir;
  const fs::path path = dir / "fila.jsonl";
  // 100-byte lines cut to exactly queue_file_cap, with the last byte forced to a line feed so the
  // file ends on a whole line.
  std::string line = std::string(99, 'a') + "\n";
  std::string text;
  while (text.size() < diag::queue_file_cap) text += line;
  text.resize(diag::queue_file_cap);
  text.back() = '\n';
  spit(path, text);
  // A file exactly at the cap is left as it is.
  diag::trim_diag_queue_file(path);
  EXPECT_EQ(slurp(path), text);

  // One byte over the cap trims to at most queue_file_keep, starting on a line start ('a') and
  // losing less than two lines; an unterminated last line "b" is kept.
  spit(path, text + "b");
  diag::trim_diag_queue_file(path);
  const std::string kept = slurp(path);
  EXPECT_LE(kept.size(), diag::queue_file_keep);
  EXPECT_GT(kept.size(), diag::queue_file_keep - 200);
  EXPECT_EQ(kept.front(), 'a');
  EXPECT_EQ(kept.substr(kept.size() - 2), "\nb");

  // Over the cap with no line feed at all, nothing can be kept and the file is deleted.
  spit(path, std::string(diag::queue_file_cap + 1, '\xff'));
  diag::trim_diag_queue_file(path);
  EXPECT_FALSE(fs::exists(path));

  // The cut moves to a character start, and a tail without a line feed is empty.
  EXPECT_EQ(diag::queue_tail_to_keep(std::string(diag::queue_file_cap + 1, 'x')), "");
  // This text is queue_file_keep + 1 bytes, so keeping queue_file_keep bytes would begin on the
  // second byte of the two-byte character; the partial line after the cut is dropped as well,
  // leaving "z".
  const std::string accented = "\xc3\xa9" + std::string(diag::queue_file_keep - 3, 'y') + "\nz";
  EXPECT_EQ(diag::queue_tail_to_keep(accented), "z");
}

TEST(DiagQueueFile, NothingDrainedBeforeAForgetReachesTheDisk) {
  TempDir dir;
  diag::Shared shared;
  shared.set_dir(dir.path());
  shared.enabled = false;  // a forget came between the drain and the append
  // With uploads off and forgets passed as it stands, append and requeue write nothing.
  diag::append_queue_lines(shared, {"x"}, shared.forgets);
  diag::requeue_diag_lines(shared, {"y"}, shared.forgets);
  EXPECT_FALSE(fs::exists(dir / "fila.jsonl"));
  // While uploads are off, no id is issued for a batch and no id file is written.
  EXPECT_FALSE(diag::install_id_for_batch(shared, shared.forgets, [] { return std::array<std::uint8_t, 16>{}; }));
  EXPECT_FALSE(fs::exists(dir / "id"));
}

TEST(DiagQueueFile, InstallIds) {
  // Bytes become lower-case 8-4-4-4-12 hex with the version digit forced to 4 and the variant
  // digit to 8..b: all 0xff gives "4fff" and "bfff".
  EXPECT_EQ(diag::install_id_from_bytes({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                         0xff, 0xff, 0xff}),
            "ffffffff-ffff-4fff-bfff-ffffffffffff");
  EXPECT_EQ(diag::install_id_from_bytes({}), "00000000-0000-4000-8000-000000000000");
  // Validation checks the layout and lower-case hex only, not the version digit; wrong group
  // lengths, upper case and non-hex are rejected.
  EXPECT_TRUE(diag::is_install_id("00000000-0000-0000-0000-000000000000"));
  for (const char* bad : {"00000000-0000-0000-0000-00000000000", "00000000-0000-0000-0000-0000000000000",
                          "0000000000000-0000-0000-000000000000", "00000000-0000-0000-0000-00000000000A",
                          "00000000-0000-0000-0000-00000000000g"})
    EXPECT_FALSE(diag::is_install_id(bad)) << bad;
}

}  // namespace
