/*
 * Runs TempDataReader::tick against fakes and real files in a temporary folder. Ports stands in
 * for the game and the outputs: it reports whether the game runs, where the folder lies and two
 * clocks, and it records log lines, the last stored payload and every routed payload in order.
 * StatusBar records which of its hooks the reader calls. Each file's modification time is set
 * explicitly, so its age against the wall clock is exact. Each test then checks what ticks
 * publish, store, log and hand to the status bars.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "live/game_files/temp_data_decode.hpp"
#include "live/game_files/temp_data_reader.hpp"
#include "support/temp_dir.hpp"
#include "temp_data_fixture.hpp"

namespace {

using fixtures::RecordFields;
using fixtures::temp_data_file;

constexpr std::int64_t t0 = 1'700'000'000'000;  // a wall time, ms

struct Ports : live::TempDataReaderPorts {
  bool running = true;
  std::optional<fs::path> folder;
  std::int64_t now = t0;
  std::int64_t mono = 1'000'000;
  std::vector<std::string> lines;
  // slot keeps only the latest store call, while routed keeps every route call.
  std::optional<Json> slot;
  std::vector<Json> routed;

  bool game_running() override { return running; }
  std::optional<fs::path> prelobby_folder() override { return folder; }
  std::int64_t unix_now_ms() override { return now; }
  std::int64_t monotonic_now_ms() override { return mono; }
  void log(std::string_view m) override { lines.emplace_back(m); }
  void store(const Json& p) override { slot = p; }
  void route(const Json& p) override { routed.push_back(p); }
  // Both clocks move together, as they do unless the wall clock steps.
  void advance(std::int64_t ms) {
    now += ms;
    mono += ms;
  }
};

struct StatusBar : live::StatusBarLink {
  std::vector<std::string> calls;
  // An empty "aoVivo" object lets tests tell which payloads went through the merge.
  void merge_live_readings(Json& p) override {
    calls.push_back("merge");
    p["aoVivo"] = Json::object();
  }
  void crosscheck_with_file(std::uint64_t written, float hunger, float) override {
    // std::to_string prints the float with six decimals, so hunger 0.5 shows as 0.500000.
    calls.push_back("crosscheck " + std::to_string(written) + " " + std::to_string(hunger));
  }
  void reset_stat_models() override { calls.push_back("reset"); }
};

struct Reader : ::testing::Test {
  TempDir dir;
  Ports ports;
  StatusBar bar;
  live::TempDataReader reader;
  Reader() { ports.folder = dir.path(); }

  void write(const std::string& name, const std::string& bytes, std::int64_t written_ms) {
    spit(dir / name, bytes);
    // Both the access and the modification time get written_ms, split into whole seconds and
    // nanoseconds.
    const timespec times[2] = {{written_ms / 1000, (written_ms % 1000) * 1'000'000},
                               {written_ms / 1000, (written_ms % 1000) * 1'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / name).c_str(), times, 0), 0);
  }
  void tick() { reader.tick(ports, bar); }
  std::string last_reason() const {
    const Json& p = ports.routed.back();
    // No-dino payloads carry their reason in motivo, while the others are told apart by species.
    return p.contains("noDino") ? p["motivo"].get<std::string>() : p["species"].get<std::string>();
  }
};

TEST_F(Reader, GameClosedAtStartPublishesOnceThenNothing) {
  ports.running = false;
  // This becomes true only once the closed-game state has been published.
  EXPECT_FALSE(reader.at_rest_without_game()) << "nothing published yet";
  // Three ticks produce one route, because an unchanged state is not published again.
  for (int i = 0; i < 3; ++i) tick();
  EXPECT_TRUE(reader.at_rest_without_game());
  ASSERT_EQ(ports.routed.size(), 1u);
  EXPECT_EQ(ports.routed[0].dump(), R"({"motivo":"jogoFechado","noDino":true,"stats":[]})");
  EXPECT_EQ(ports.slot, ports.routed[0]);
  EXPECT_EQ(ports.lines, (std::vector<std::string>{"sem status valido: jogoFechado"}));
  EXPECT_EQ(bar.calls, (std::vector<std::string>{"reset"}));
}

TEST_F(Reader, FileAgeAgainstTheStalenessLimit) {
  // The default interval of 99 000 ms gives a staleness limit of 247 500, so a file exactly that
  // old still counts.
  write("TempData_EU.bin", temp_data_file(), t0 - 247'500);
  tick();
  EXPECT_EQ(last_reason(), "Carnotaurus") << "247 500 ms old is current";
  // intervalo=0s appears because there is no earlier write to measure from.
  EXPECT_EQ(ports.lines.back(), "status novo: intervalo=0s especie=Carnotaurus cresc=45.67% vida=80%");
  ports.advance(1);
  tick();
  // One more millisecond makes the file 247 501 ms old.
  EXPECT_EQ(last_reason(), "semDino") << "247 501 ms old is stale";
  ports.routed.clear();
  tick();
  EXPECT_TRUE(ports.routed.empty()) << "a state is published once per change";
}

TEST_F(Reader, PublishesTheFilePayloadStoresItWithoutLiveValuesAndHandsOverToTheStatusBars) {
  // Only this file is taken. Old is older, the .txt file lacks the .bin suffix even though it is
  // newest, and the .bin entry is a folder.
  write("TempData_TempData_Ilha_Sul_.bin", temp_data_file(), t0 - 1000);
  write("TempData_Old.bin", temp_data_file(RecordFields{.species = "Old"}), t0 - 5000);
  write("TempData_Newer.txt", temp_data_file(), t0);
  fs::create_directory(dir / "TempData_dir.bin");
  tick();
  ASSERT_EQ(ports.routed.size(), 1u);
  const Json& sent = ports.routed[0];
  EXPECT_EQ(sent["server"], "Ilha Sul");
  // lidoEm is the file's write time and agora is the wall clock at the tick.
  EXPECT_EQ(sent["lidoEm"], t0 - 1000);
  EXPECT_EQ(sent["agora"], t0);
  EXPECT_EQ(sent["intervaloMs"], 99'000);
  EXPECT_EQ(sent["intervaloMedido"], false);
  EXPECT_TRUE(sent.contains("aoVivo")) << "the copy sent carries the live readings";
  EXPECT_FALSE(ports.slot->contains("aoVivo")) << "the stored copy does not";
  // The crosscheck gets the write time and hunger before the merge runs. The stored payload lacks
  // aoVivo, so it is the one from before the merge.
  EXPECT_EQ(bar.calls, (std::vector<std::string>{"crosscheck " + std::to_string(t0 - 1000) + " 0.500000", "merge"}));
}

TEST_F(Reader, ADeadDinosaurResetsTheModelsAndGetsNoLiveValues) {
  write("TempData_EU.bin", temp_data_file(RecordFields{.health = 0}), t0);
  tick();
  EXPECT_EQ(ports.routed.back()["dead"], true);
  EXPECT_FALSE(ports.routed.back().contains("aoVivo"));
  // For a dead dinosaur the models are reset, and neither crosscheck nor merge is called.
  EXPECT_EQ(bar.calls, (std::vector<std::string>{"reset"}));
}

TEST_F(Reader, ABrokenFileKeepsWhatWasPublishedAndIsTriedAgain) {
  write("TempData_EU.bin", temp_data_file(), t0 - 20'000);
  tick();
  const auto before = ports.routed.size();
  const std::string good = temp_data_file(RecordFields{.species = "Later"});
  // The bad versions are 7 bytes, an empty file, the last byte replaced, and one byte over the
  // file limit. Each is written at t0 after another 500 ms.
  for (const std::string& bad : std::vector<std::string>{good.substr(0, 7), std::string(), good.substr(0, good.size() - 1) + "?",
                                  std::string(live::temp_data_file_limit + 1, '\0')}) {
    ports.advance(500);
    write("TempData_EU.bin", bad, t0);
    tick();
  }
  // None of them is routed or replaces the stored Carnotaurus.
  EXPECT_EQ(ports.routed.size(), before);
  EXPECT_EQ(ports.slot->at("species"), "Carnotaurus");
  // The good file has the same write time t0 as the last bad one and is still read, so a failed
  // read does not mark that write time as done.
  write("TempData_EU.bin", good, t0);
  tick();
  EXPECT_EQ(last_reason(), "Later");
}

TEST_F(Reader, LearnsTheWriteIntervalWithinItsBounds) {
  struct Step {
    std::int64_t gap;
    std::uint64_t interval;
    const char* logged;
  } steps[] = {
      {14'999, 99'000, "intervalo=14s"},
      {15'000, 15'000, "intervalo=15s"},
      {300'001, 15'000, "intervalo=300s"},
      {300'000, 300'000, "intervalo=300s"},
      {-20'000, 300'000, "intervalo=0s"},  // a file put back in time
  };
  std::int64_t written = t0;
  write("TempData_EU.bin", temp_data_file(), written);
  tick();
  EXPECT_FALSE(reader.interval_measured());
  // The interval changes only for gaps from 15 000 to 300 000 ms. The log shows the gap in whole
  // seconds, truncated (14 999 gives 14s), and shows 0s for the step back in time.
  for (const auto& s : steps) {
    written += s.gap;
    // Setting now to the write time makes each file 0 ms old.
    ports.now = written;
    write("TempData_EU.bin", temp_data_file(), written);
    tick();
    EXPECT_EQ(reader.interval_ms(), s.interval) << s.gap;
    EXPECT_NE(ports.lines.back().find(s.logged), std::string::npos) << ports.lines.back();
  }
  EXPECT_TRUE(reader.interval_measured());
  EXPECT_EQ(ports.routed.back()["intervaloMs"], 300'000);
  EXPECT_EQ(ports.routed.back()["intervaloMedido"], true);
}

TEST_F(Reader, TheSameVersionIsRepublishedEveryTenSeconds) {
  write("TempData_EU.bin", temp_data_file(), t0);
  tick();
  // 9 999 ms on both clocks is one short of the 10 000 ms republish period.
  ports.advance(9'999);
  tick();
  EXPECT_EQ(ports.routed.size(), 1u);
  ports.advance(1);
  tick();
  ASSERT_EQ(ports.routed.size(), 2u);
  // The republished payload carries the new wall time.
  EXPECT_EQ(ports.routed[1]["agora"], t0 + 10'000);
  EXPECT_EQ(ports.lines.size(), 1u) << "only a new version is logged";
}

TEST_F(Reader, AGameRestartMakesEarlierFilesInvalid) {
  write("TempData_EU.bin", temp_data_file(), t0 - 60'000);
  tick();
  // With the game already running at the first tick, no session start bounds the files, so a file
  // 60 000 ms old counts.
  EXPECT_EQ(last_reason(), "Carnotaurus") << "a game already running counts older files";
  EXPECT_TRUE(std::ranges::find(ports.lines, "jogo abriu: nova sessao") == ports.lines.end());
  ports.running = false;
  tick();
  EXPECT_EQ(last_reason(), "jogoFechado");
  ports.running = true;
  ports.advance(500);
  tick();
  // The session line comes just before the line logged for the state that follows it.
  EXPECT_EQ(ports.lines[ports.lines.size() - 2], "jogo abriu: nova sessao");
  EXPECT_EQ(last_reason(), "semDino") << "written before this session";
  // ports.now is t0 + 500, the time of the tick that saw the game open, and a file written then
  // counts.
  write("TempData_EU.bin", temp_data_file(), ports.now);
  ports.advance(500);
  tick();
  EXPECT_EQ(last_reason(), "Carnotaurus");
}

TEST_F(Reader, AWallClockStepBackwardsKeepsAFileFromTheFutureCurrent) {
  // The file is one hour ahead of the wall clock, so its age is taken as 0 and not as negative.
  write("TempData_EU.bin", temp_data_file(), t0 + 3'600'000);
  tick();
  EXPECT_EQ(last_reason(), "Carnotaurus") << "a file ahead of the clock is 0 ms old";
}

TEST_F(Reader, NoFolderOrNoFileIsNoDinosaur) {
  // Without a folder the reader publishes semDino.
  ports.folder.reset();
  tick();
  EXPECT_EQ(last_reason(), "semDino");
  ports.folder = dir / "missing";
  // The closed-game tick in between makes the second semDino a change, so it is routed again for
  // last_reason to read.
  ports.running = false;
  tick();
  ports.running = true;
  tick();
  EXPECT_EQ(last_reason(), "semDino");
}

TEST(TempDataFiles, NewestByWriteTimeAndUnreadAboveTheCap) {
  TempDir dir;
  spit(dir / "TempData_a.bin", "a");
  spit(dir / "TempData_b.bin", "b");
  // File a gets a write time 100 s after the epoch, far older than b.
  const timespec older[2] = {{100, 0}, {100, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "TempData_a.bin").c_str(), older, 0), 0);
  const auto newest = live::newest_temp_data_file(dir.path());
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->path.filename(), "TempData_b.bin");
  EXPECT_FALSE(live::newest_temp_data_file(dir / "none"));

  // A file of exactly the limit is read whole, and one byte more gives nothing.
  spit(dir / "big", std::string(live::temp_data_file_limit, 'x'));
  EXPECT_EQ(live::read_temp_data_file(dir / "big")->size(), live::temp_data_file_limit);
  spit(dir / "big", std::string(live::temp_data_file_limit + 1, 'x'));
  EXPECT_FALSE(live::read_temp_data_file(dir / "big"));
  EXPECT_FALSE(live::read_temp_data_file(dir.path())) << "a folder";
}

}  // namespace
