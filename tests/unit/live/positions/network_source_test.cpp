/*
 * Drives the datagram reader, the live-status report and the helper starter through fakes.
 * Datagrams are built as the 16-byte token, a kind byte and a body, then fed to a Reader whose
 * output callbacks and fake shell record what comes out; the tests compare the emitted page
 * events, the captured outputs and the Turbo flags. The helper-start tests replace each outside
 * effect (sleep, clock, launch, thread start) through HelperStartDeps. As a result
 * start_reading_helper runs to its end on the test thread, and its retry schedule can be read off
 * a fake clock. The status tests set Turbo fields directly and read turbo_status_json.
 */
#include "live/positions/network_source.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <functional>
#include <vector>

#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"
#include "payload_bits.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The token every test datagram starts with; the reader compares a datagram's first 16 bytes
// against it, and the helper tests expect it on the helper's input as the hex text 0102...0f10.
const HelperToken token{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Lays out the token bytes, one kind byte, then the body unchanged; below, kind 1 carries status
// text and kinds 0 and 2 carry game payloads, and passing another token makes a foreign datagram.
Bytes datagram(std::uint8_t kind, std::string_view data, const HelperToken& t = token) {
  Bytes d(t.begin(), t.end());
  d.push_back(kind);
  d.insert(d.end(), data.begin(), data.end());
  return d;
}

// A game payload holding one position vector (C1, C2, C3 in hundredths) with
// its game clock, followed by a rotation whose second part is 90 degrees.
std::string position_payload(float clock, std::int64_t c1, std::int64_t c2, std::int64_t c3) {
  // Worked layout: the clock at bit 3 with k = 1 puts the position header at 3 + 39 + 3 = 45, its
  // three 20-bit parts at 52, 72 and 92, and the rotation from bit 112; 18 bytes (144 bits) hold
  // all of it.
  Bytes b(18, 0);
  put_bits(b, 3, std::bit_cast<std::uint32_t>(clock), 32);
  // Bits 42 to 44, between this header and the position header, are the preceding vector's 3k = 3
  // bits and stay zero.
  put_bits(b, 35, 64 + 1, 7);   // the preceding vector's header, k = 1
  put_bits(b, 45, 64 + 20, 7);  // the position vector's header, w = 20
  const std::int64_t c[3] = {c1, c2, c3};
  for (unsigned i = 0; i < 3; ++i) put_bits(b, 52 + 20 * i, static_cast<std::uint64_t>(c[i]), 20);
  // The rotation's first part is just its clear flag at bit 112; this sets the second part's flag
  // at 113 and writes its 16-bit value at 114, where 16384 is a quarter of 65536 and reads back as
  // 90 degrees; the third part's flag at bit 130 stays clear.
  put_bits(b, 113, 1, 1);
  put_bits(b, 114, 16384, 16);
  return std::string(b.begin(), b.end());
}

// Wires a DatagramReader to recorders: the first two outputs push each accepted position's JSON
// into routed and stored, the third output's recorder keeps only its first argument (the heading,
// 90 below), and each status announcement bumps status_calls. reader is declared last because its
// constructor takes references to turbo and pages, which must already be built.
struct Reader {
  live::Turbo turbo;
  fakes::FakeShell pages;
  std::vector<Json> routed, stored;
  std::vector<double> fixes;
  int status_calls = 0;
  live::DatagramReader reader{turbo, token, pages,
                              live::PositionOutputs{[this](const Json& p) { routed.push_back(p); },
                                                    [this](const Json& p) { stored.push_back(p); },
                                                    [this](double h, double, double, double) { fixes.push_back(h); },
                                                    {}},
                              [this] {
                                ++status_calls;
                                return Json{{"n", status_calls}};
                              }};

  // Defaults of wall 1000 s and counter 5000 ms serve tests that do not care about timing.
  void feed(const Bytes& d, double wall = 1000, std::uint32_t ms = 5000) { reader.handle(d, wall, ms); }
  // Event names in emission order, so a whole sequence can be compared at once.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : pages.emitted) out.push_back(e.event);
    return out;
  }
};

// Live means the source is on, a position has arrived, and it is under 1500 ms old on the 32-bit
// millisecond counter.
TEST(TurboStatus, VivoNeedsTheSourceOnAndAPositionUnderOneAndAHalfSecondsOld) {
  constexpr std::uint32_t never = 0;
  constexpr std::uint32_t top = std::numeric_limits<std::uint32_t>::max();
  struct Case {
    bool ligado;
    std::optional<std::uint32_t> position_ms;  // none: no position yet
    std::uint32_t now_ms;
    bool vivo;
  };
  // 11'499 - 10'000 = 1499 is live and 1500 is not; with the counter wrapped, 1'000 - (2^32 - 101)
  // wraps to 1101, still live. had_position, not a zero time, marks that a position came, so a
  // position at time 0 counts.
  const std::vector<Case> cases{
      {false, 10'000, 10'100, false},
      {true, 10'000, 11'499, true},
      {true, 10'000, 11'500, false},
      {true, top - 100, 1'000, true},  // the counter wrapped since
      // Just after start, with the source on and nothing received: not live.
      {true, std::nullopt, 0, false},
      {true, std::nullopt, 1'499, false},
      // A position in the first millisecond or at the wrap counts as one.
      {true, never, 1'000, true},
  };
  for (const auto& c : cases) {
    // A fresh Turbo per case so no flag carries over between rows.
    live::Turbo turbo;
    turbo.ligado = c.ligado;
    // Only rows with a position time set had_position; the rest keep the state of a Turbo that has
    // seen nothing.
    if (c.position_ms) {
      turbo.last_position_ms = *c.position_ms;
      turbo.had_position = true;
    }
    EXPECT_EQ(live::turbo_status_json(turbo, true, false, c.now_ms)["vivo"], c.vivo)
        << c.ligado << " " << c.position_ms.value_or(top) << " " << c.now_ms;
  }

  // A NaN rate with the source on and no position: the expected text shows hz as null and vivo
  // false, with the keys in alphabetical order.
  live::Turbo turbo;
  turbo.ligado = true;
  turbo.set_hz(std::nan(""));
  const Json status = live::turbo_status_json(turbo, false, true, 10'000);
  EXPECT_EQ(status.dump(), R"({"admin":false,"ajudante":false,"confiavel":true,"hz":null,"jogo":false,)"
                           R"("ligado":true,"negado":false,"recusou":true,"vivo":false})");
}

// The rows run in order against one Reader, so each row's flags are the state after its text,
// carried over from the rows before; "ligado!" does not count as "ligado", and whatever the text,
// exactly one turbo-status reaches the pages.
TEST(DatagramReader, StatusTextsSetTheFlagsAndEachOneIsAnnounced) {
  struct Case {
    std::string text;
    bool ajudante, jogo;
  };
  // Splitting "\xff" from "aberto" ends the hex escape, since the following 'a' would otherwise be
  // read as one more hex digit of it.
  const std::vector<Case> cases{
      {"ligado!", false, false}, {"ligado", true, false},   {"rede 10.0.0.7", true, false},
      {"jogo aberto", true, true}, {"jogo", true, true},    {"jogo \xff" "aberto", true, true},
      {"jogo ", true, false},    {"jogo aberto", true, true}, {"jogo fechado", true, false},
  };
  Reader r;
  for (const auto& c : cases) {
    const std::size_t before = r.pages.emitted.size();
    r.feed(datagram(1, c.text));
    EXPECT_EQ(r.turbo.ajudante.load(), c.ajudante) << c.text;
    EXPECT_EQ(r.turbo.jogo.load(), c.jogo) << c.text;
    ASSERT_EQ(r.pages.emitted.size(), before + 1) << c.text;
    EXPECT_EQ(r.pages.emitted.back().event, "turbo-status");
  }
}

// Four rejects: 16 bytes has no kind byte, the foreign token differs in one bit, kind 0 with an
// empty body has nothing to scan, and 65535 bytes of 0xFF fail the token check.
TEST(DatagramReader, DropsShortAndForeignDatagrams) {
  Reader r;
  HelperToken other = token;
  other[15] ^= 1;
  r.feed(Bytes(token.begin(), token.end()));  // 16 bytes
  r.feed(datagram(1, "ligado", other));
  r.feed(datagram(0, ""));                     // 17 bytes: an empty game payload
  r.feed(Bytes(65535, 0xFF));
  EXPECT_TRUE(r.pages.emitted.empty());
  // Neither an announcement nor the ajudante flag, so none of the four reached status handling.
  EXPECT_FALSE(r.turbo.ajudante);
}

// Game clock and wall clock rise together, so wall minus clock stays near 990 s each time; the
// lock comes on the fourth sighting (wall 1001.2, a 1.2 s spread), so only the last three become
// coord-updates, after one "fonte-posicao".
TEST(DatagramReader, PlantedPositionsBecomeCoordinateUpdatesOnceLocked) {
  Reader r;
  for (int i = 0; i < 6; ++i) {
    const double wall = 1000.0 + 0.4 * i;
    // Kind 2 counts as a game payload like kind 0.
    r.feed(datagram(i == 5 ? 2 : 0,
                    position_payload(static_cast<float>(10.0 + 0.4 * i), 300000, -200000 - i, 5000)),
           wall, static_cast<std::uint32_t>(5000 + 400 * i));
  }
  EXPECT_EQ(r.names(), (std::vector<std::string>{"fonte-posicao", "coord-update", "coord-update", "coord-update"}));
  EXPECT_EQ(r.pages.emitted[0].payload, (Json{{"fonte", "jogo"}}));
  const Json last = r.pages.emitted.back().payload;
  // x comes from C2 and y from C1: the last payload had C2 = -200005 hundredths, giving -2000.05,
  // and C1 = 300000, giving 3000.0; alt is C3 = 5000 / 100.
  EXPECT_EQ(last.dump(), R"({"alt":50.0,"x":-2000.05,"y":3000.0,"yaw":90.0})");
  EXPECT_EQ(r.routed.size(), 3u);
  EXPECT_EQ(r.stored.back(), last);
  EXPECT_EQ(r.fixes, (std::vector<double>{90.0, 90.0, 90.0}));
  // The counter passed with the last position: 5000 + 400 * 5.
  EXPECT_EQ(r.turbo.last_position_ms.load(), 7000u);
  r.turbo.ligado = true;
  // ligado is set here because the reader alone never switches it on; 7100 - 7000 = 100 ms is well
  // under the 1500 ms limit.
  EXPECT_TRUE(live::turbo_status_json(r.turbo, true, false, 7100)["vivo"]);
  EXPECT_DOUBLE_EQ(r.turbo.hz(), 1.5);  // three positions in the last 2000 ms
  EXPECT_EQ(r.status_calls, 0);  // positions do not announce the status
}

// Records everything start_reading_helper does through its dependencies: sleep does nothing,
// start_thread runs the body inline so run() returns only after that body ends, launch keeps argv
// and input and returns launch_result, and the token is the fixed one. launched holds each
// successful start's end callback uncalled, so these helpers never report an end.
struct Start {
  live::Turbo turbo;
  fakes::FakeShell pages;
  std::vector<std::string> log;
  std::vector<std::string> argv;
  std::string input;
  int reading_calls = 0;
  HelperToken handed{};
  std::expected<void, int> launch_result{};
  bool elevated = true;
  std::optional<fs::path> program_dir, resource_dir;
  std::vector<std::function<void(int)>> launched;  // each started helper's end

  live::HelperStartDeps deps() {
    live::HelperStartDeps d;
    d.sleep = [](std::chrono::milliseconds) {};
    d.log = [this](std::string_view m) { log.emplace_back(m); };
    d.is_elevated = [this] { return elevated; };
    // A status shape made of negado and ligado so the announcement can be compared whole.
    d.status = [this] { return Json{{"negado", turbo.negado.load()}, {"ligado", turbo.ligado.load()}}; };
    d.make_token = [] { return token; };
    d.program_dir = [this] { return program_dir; };
    d.resource_dir = [this] { return resource_dir; };
    d.launch = [this](const std::vector<std::string>& a, std::string_view in, std::function<void(int)> ended) {
      argv = a;
      input = in;
      if (launch_result) launched.push_back(std::move(ended));
      return launch_result;
    };
    d.start_thread = [](std::function<void()> body) { body(); };
    d.own_pid = 4242;
    return d;
  }
  void run() {
    // The reading callback counts its calls, keeps the token handed to it and closes the socket it
    // receives.
    live::start_reading_helper(turbo, pages, deps(), [this](int socket, const HelperToken& t) {
      ++reading_calls;
      handed = t;
      ::close(socket);
    });
  }
};

// Without elevation the starter stops before looking for the helper: negado set, one log line, one
// turbo-status carrying deps.status's JSON, no launch and no reading.
TEST(HelperStart, WithoutTheCaptureRightTheSourceIsDeniedAndThePagesAreTold) {
  Start s;
  s.elevated = false;
  s.run();
  EXPECT_TRUE(s.turbo.negado);
  EXPECT_FALSE(s.turbo.ligado);
  EXPECT_EQ(s.log, (std::vector<std::string>{"leitura: sem permissao de administrador"}));
  ASSERT_EQ(s.pages.emitted.size(), 1u);
  EXPECT_EQ(s.pages.emitted[0].event, "turbo-status");
  EXPECT_EQ(s.pages.emitted[0].payload, (Json{{"negado", true}, {"ligado", false}}));
  EXPECT_TRUE(s.argv.empty());
  EXPECT_EQ(s.reading_calls, 0);
}

// The first start looks only in an empty program directory and logs the missing component; the
// second, with only a resource directory holding the file, finds it there and logs the launch
// error code 13, and reading never starts.
TEST(HelperStart, MissingOrFailingHelperClearsTheSource) {
  TempDir dir;
  Start missing;
  missing.program_dir = dir.path();
  missing.run();
  EXPECT_EQ(missing.log, (std::vector<std::string>{"leitura: componente ausente (reinstale o app)"}));
  EXPECT_FALSE(missing.turbo.ligado);

  // An empty file under the helper's name is enough to count as present.
  spit(dir / "zor-helper", "");
  Start failing;
  failing.resource_dir = dir.path();
  failing.launch_result = std::unexpected(13);
  failing.run();
  EXPECT_EQ(failing.log, (std::vector<std::string>{"leitura: nao iniciou (erro 13)"}));
  EXPECT_FALSE(failing.turbo.ligado);
  EXPECT_EQ(failing.reading_calls, 0);
}

// With a helper in both places, argv[0] takes the one beside the program; argv[3] is own_pid; the
// token goes on the input as 32 lowercase hex digits and a newline. A second run launches nothing
// and logs nothing more.
TEST(HelperStart, StartsTheHelperBesideTheProgramWithTheTokenOnItsInputOnce) {
  TempDir beside, resources;
  spit(beside / "zor-helper", "");
  spit(resources / "zor-helper", "");
  Start s;
  s.program_dir = beside.path();
  s.resource_dir = resources.path();
  s.run();
  ASSERT_EQ(s.argv.size(), 4u);
  EXPECT_EQ(s.argv[0], (beside / "zor-helper").native());
  EXPECT_NE(s.argv[1], "0");
  EXPECT_EQ(s.argv[2], "-");  // never the token itself
  EXPECT_EQ(s.argv[3], "4242");
  EXPECT_EQ(s.input, "0102030405060708090a0b0c0d0e0f10\n");
  EXPECT_EQ(s.log, (std::vector<std::string>{"leitura: ligada"}));
  EXPECT_TRUE(s.turbo.ligado);
  EXPECT_EQ(s.reading_calls, 1);
  EXPECT_EQ(s.handed, token);

  s.run();  // already started: nothing happens
  EXPECT_EQ(s.reading_calls, 1);
  EXPECT_EQ(s.log.size(), 1u);
}

// A helper that dies is started again after 1, 2, 4 ... s (at most 30 s),
// back to 1 s after one that ran a minute; each death switches the source
// off and tells the pages at once, and a source switched off from outside
// (the data reset) is never started again.
TEST(HelperStart, AHelperThatEndsIsNoticedAndStartedAgainWithAGrowingWait) {
  TempDir beside;
  spit(beside / "zor-helper", "");
  Start s;
  s.program_dir = beside.path();
  // Fake time, advanced by each sleep and each helper's lifetime and read back through now_ms, so
  // the starter can tell how long a helper ran.
  std::int64_t clock = 0;
  std::vector<std::int64_t> waits;
  std::vector<Json> told;  // turbo-status at each death
  // Lifetimes of the helpers started one after the other, in ms; the last
  // one outlives a data reset.
  const std::vector<std::int64_t> lives{100, 100, 100, 100, 100, 100, 100, 70'000, 100, 0};
  std::size_t started = 0;
  auto deps = s.deps();
  // Sleeps of exactly 800 ms stay out of waits, leaving the restart waits: 1, 2, 4, 8, 16 s, 32
  // capped to 30 twice, back to 1 s after the 70 s helper, then 2 s.
  deps.sleep = [&](std::chrono::milliseconds ms) {
    if (ms != std::chrono::milliseconds(800)) waits.push_back(ms.count());
    clock += ms.count();
  };
  deps.now_ms = [&] { return clock; };
  // Status with ajudante and ligado, so each death's announcement shows whether both were cleared.
  deps.status = [&] { return Json{{"ajudante", s.turbo.ajudante.load()}, {"ligado", s.turbo.ligado.load()}}; };
  const auto launch = deps.launch;
  // Runs each helper's whole life inside the launch call: marks it running, advances the clock by
  // its lifetime and calls ended at once, with 137 or, for the last one, 0 after the source is
  // switched off. The check first asserts the pages have had no more turbo-status events than
  // deaths logged so far, so a start announces nothing.
  deps.launch = [&](const std::vector<std::string>& a, std::string_view in, std::function<void(int)> ended) {
    EXPECT_FALSE(s.pages.emitted.size() > told.size()) << "told the pages before the helper's end";
    // The original launch gets an empty end callback, since this wrapper calls ended itself.
    const auto r = launch(a, in, {});
    s.turbo.ajudante = true;
    const std::int64_t life = lives.at(started++);
    clock += life;
    if (life == 0) s.turbo.ligado = false;  // the data reset switches the source off
    ended(life == 0 ? 0 : 137);             // killed (128 + 9), or ending with the program
    return r;
  };
  deps.log = [&](std::string_view m) {
    s.log.emplace_back(m);
    // Takes the status at the moment each death is logged.
    if (m.starts_with("leitura: o ajudante terminou")) told.push_back(deps.status());
  };
  live::start_reading_helper(s.turbo, s.pages, deps, [&](int socket, const HelperToken&) {
    ++s.reading_calls;
    ::close(socket);
  });

  EXPECT_EQ(started, lives.size());
  EXPECT_EQ(s.reading_calls, static_cast<int>(lives.size()));
  EXPECT_EQ(waits, (std::vector<std::int64_t>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 1000, 2000}));
  // The death after the data reset logs no "terminou" line and sends no announcement, hence one
  // fewer than helpers started.
  ASSERT_EQ(told.size(), lives.size() - 1);
  for (const auto& status : told) EXPECT_EQ(status, (Json{{"ajudante", false}, {"ligado", false}}));
  EXPECT_EQ(s.pages.emitted.size(), told.size());
  for (const auto& e : s.pages.emitted) EXPECT_EQ(e.event, "turbo-status");
  EXPECT_EQ(std::count(s.log.begin(), s.log.end(), "leitura: ligada"), static_cast<long>(lives.size()));
  // log[0] is the first start's "leitura: ligada"; log[1] is the first death with its exit code
  // and the 1 s wait.
  EXPECT_EQ(s.log[1], "leitura: o ajudante terminou (saida 137), nova tentativa em 1 s");
  EXPECT_FALSE(s.turbo.ligado);
}

// A start that fails while restarting waits and tries again; one that finds
// the capture right gone stops.
TEST(HelperStart, RestartsThatFailKeepTryingUntilTheRightIsGone) {
  TempDir beside;
  spit(beside / "zor-helper", "");
  Start s;
  s.program_dir = beside.path();
  std::int64_t clock = 0;
  int launches = 0;
  auto deps = s.deps();
  deps.sleep = [&](std::chrono::milliseconds ms) { clock += ms.count(); };
  deps.now_ms = [&] { return clock; };
  deps.launch = [&](const std::vector<std::string>&, std::string_view, std::function<void(int)> ended)
      -> std::expected<void, int> {
    ++launches;
    if (launches == 1) {
      ended(1);
      return {};
    }
    if (launches == 3) s.elevated = false;  // the next start finds no right
    return std::unexpected(2);
  };
  live::start_reading_helper(s.turbo, s.pages, deps, [&](int socket, const HelperToken&) { ::close(socket); });
  EXPECT_EQ(launches, 3);
  EXPECT_EQ(s.log.back(), "leitura: sem permissao de administrador");
  EXPECT_TRUE(s.turbo.negado);
  EXPECT_FALSE(s.turbo.ligado);
}

// Problems the helper reports reach the log; other texts do not.
TEST(DatagramReader, TheHelpersWarningsAreLogged) {
  Reader r;
  std::vector<std::string> lines;
  live::DatagramReader reader(r.turbo, token, r.pages, {}, [] { return Json::object(); },
                              [&](std::string_view line) { lines.emplace_back(line); });
  for (const auto* text : {"aviso portas do jogo ilegiveis (processo 7): sem permissao", "aviso ", "rede 10.0.0.7"}) {
    const Bytes d = datagram(1, text);
    reader.handle(d, 0.0, 0);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"leitura: ajudante: portas do jogo ilegiveis (processo 7): sem permissao"}));
  EXPECT_EQ(r.pages.emitted.size(), 3u) << "every status text is still announced";
}

}  // namespace
