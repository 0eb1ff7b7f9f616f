#include "live/positions/network_source.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

const HelperToken token{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

Bytes datagram(std::uint8_t kind, std::string_view data, const HelperToken& t = token) {
  Bytes d(t.begin(), t.end());
  d.push_back(kind);
  d.insert(d.end(), data.begin(), data.end());
  return d;
}

void put_bits(Bytes& bytes, std::uint64_t pos, std::uint64_t value, unsigned width) {
  for (unsigned i = 0; i < width; ++i) {
    const std::uint64_t at = pos + i;
    if ((value >> i) & 1) bytes[at / 8] = static_cast<std::uint8_t>(bytes[at / 8] | (1u << (at % 8)));
  }
}

// A game payload holding one position vector (C1, C2, C3 in hundredths) with
// its game clock, followed by a rotation whose second part is 90 degrees.
std::string position_payload(float clock, std::int64_t c1, std::int64_t c2, std::int64_t c3) {
  Bytes b(18, 0);
  put_bits(b, 3, std::bit_cast<std::uint32_t>(clock), 32);
  put_bits(b, 35, 64 + 1, 7);   // the preceding vector's header, k = 1
  put_bits(b, 45, 64 + 20, 7);  // the position vector's header, w = 20
  const std::int64_t c[3] = {c1, c2, c3};
  for (unsigned i = 0; i < 3; ++i) put_bits(b, 52 + 20 * i, static_cast<std::uint64_t>(c[i]), 20);
  put_bits(b, 113, 1, 1);
  put_bits(b, 114, 16384, 16);
  return std::string(b.begin(), b.end());
}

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

  void feed(const Bytes& d, double wall = 1000, std::uint32_t ms = 5000) { reader.handle(d, wall, ms); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : pages.emitted) out.push_back(e.event);
    return out;
  }
};

TEST(TurboStatus, VivoNeedsTheSourceOnAndAPositionUnderOneAndAHalfSecondsOld) {
  live::Turbo turbo;
  turbo.last_position_ms = 10'000;
  EXPECT_FALSE(live::turbo_status_json(turbo, true, false, 10'100)["vivo"]);
  turbo.ligado = true;
  EXPECT_TRUE(live::turbo_status_json(turbo, true, false, 11'499)["vivo"]);
  EXPECT_FALSE(live::turbo_status_json(turbo, true, false, 11'500)["vivo"]);
  turbo.last_position_ms = std::numeric_limits<std::uint32_t>::max() - 100;  // the counter wrapped since
  EXPECT_TRUE(live::turbo_status_json(turbo, true, false, 1'000)["vivo"]);

  turbo.set_hz(std::nan(""));
  const Json status = live::turbo_status_json(turbo, false, true, 10'000);
  EXPECT_EQ(status.dump(), R"({"admin":false,"ajudante":false,"confiavel":true,"hz":null,"jogo":false,)"
                           R"("ligado":true,"negado":false,"recusou":true,"vivo":false})");
}

TEST(DatagramReader, StatusTextsSetTheFlagsAndEachOneIsAnnounced) {
  struct Case {
    std::string text;
    bool ajudante, jogo;
  };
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

TEST(DatagramReader, DropsShortAndForeignDatagrams) {
  Reader r;
  HelperToken other = token;
  other[15] ^= 1;
  r.feed(Bytes(token.begin(), token.end()));  // 16 bytes
  r.feed(datagram(1, "ligado", other));
  r.feed(datagram(0, ""));                     // 17 bytes: an empty game payload
  r.feed(Bytes(65535, 0xFF));
  EXPECT_TRUE(r.pages.emitted.empty());
  EXPECT_FALSE(r.turbo.ajudante);
}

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
  EXPECT_EQ(last.dump(), R"({"alt":50.0,"x":-2000.05,"y":3000.0,"yaw":90.0})");
  EXPECT_EQ(r.routed.size(), 3u);
  EXPECT_EQ(r.stored.back(), last);
  EXPECT_EQ(r.fixes, (std::vector<double>{90.0, 90.0, 90.0}));
  EXPECT_EQ(r.turbo.last_position_ms.load(), 7000u);
  EXPECT_DOUBLE_EQ(r.turbo.hz(), 1.5);  // three positions in the last 2000 ms
  EXPECT_EQ(r.status_calls, 0);  // positions do not announce the status
}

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

  live::HelperStartDeps deps() {
    live::HelperStartDeps d;
    d.sleep = [](std::chrono::milliseconds) {};
    d.log = [this](std::string_view m) { log.emplace_back(m); };
    d.is_elevated = [this] { return elevated; };
    d.status = [this] { return Json{{"negado", turbo.negado.load()}, {"ligado", turbo.ligado.load()}}; };
    d.make_token = [] { return token; };
    d.program_dir = [this] { return program_dir; };
    d.resource_dir = [this] { return resource_dir; };
    d.launch = [this](const std::vector<std::string>& a, std::string_view in) {
      argv = a;
      input = in;
      return launch_result;
    };
    d.start_thread = [](std::function<void()> body) { body(); };
    d.own_pid = 4242;
    return d;
  }
  void run() {
    live::start_reading_helper(turbo, pages, deps(), [this](int socket, const HelperToken& t) {
      ++reading_calls;
      handed = t;
      ::close(socket);
    });
  }
};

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

TEST(HelperStart, MissingOrFailingHelperClearsTheSource) {
  TempDir dir;
  Start missing;
  missing.program_dir = dir.path();
  missing.run();
  EXPECT_EQ(missing.log, (std::vector<std::string>{"leitura: componente ausente (reinstale o app)"}));
  EXPECT_FALSE(missing.turbo.ligado);

  spit(dir / "zor-helper", "");
  Start failing;
  failing.resource_dir = dir.path();
  failing.launch_result = std::unexpected(13);
  failing.run();
  EXPECT_EQ(failing.log, (std::vector<std::string>{"leitura: nao iniciou (erro 13)"}));
  EXPECT_FALSE(failing.turbo.ligado);
  EXPECT_EQ(failing.reading_calls, 0);
}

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

}  // namespace
