// The diagnostics sender: its gzip framing, how a reply becomes an outcome,
// and the real HTTPS client against the maker's service on loopback.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <thread>

#include "gate/diag/sender.hpp"
#include "maker_service_fixture.hpp"

namespace {

using diag::classify_reply;
using diag::parse_retry_after;
using K = diag::SendOutcome::Kind;

// Two lowercase hex digits per byte, high nibble first.
std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    out.push_back(digits[static_cast<unsigned char>(c) >> 4]);
    out.push_back(digits[static_cast<unsigned char>(c) & 15]);
  }
  return out;
}

// What any gzip reader makes of the member.
std::string gunzip(std::string_view member) {
  z_stream z{};
  // 16 + 15 makes zlib expect a gzip wrapper with a 32 KiB window, so a bare deflate stream would
  // fail.
  inflateInit2(&z, 16 + 15);
  // A single Z_FINISH call into a 1 MiB buffer is enough for the inputs here; any other result
  // than Z_STREAM_END yields "<invalid>", which no expected text equals.
  std::string out(1 << 20, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(member.data()));
  z.avail_in = static_cast<uInt>(member.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  inflateEnd(&z);
  return result == Z_STREAM_END ? out : "<invalid>";
}

TEST(DiagSender, GzipFraming) {
  // The standard CRC-32 check value for the nine ASCII digits.
  EXPECT_EQ(diag::crc32_of("123456789"), 0xCBF43926u);
  EXPECT_EQ(hex(diag::gzip_member("")), "1f8b08000000000000ff03000000000000000000");
  const std::string json = R"({"eventos":[{"dados":{"msg":"olá"},"t":1,"tipo":"erro"}],"install_id":"x"})";
  const std::string member = diag::gzip_member(json);
  // The header bytes match those of the empty member, so they do not depend on the input.
  EXPECT_EQ(hex(member.substr(0, 10)), "1f8b08000000000000ff");
  EXPECT_EQ(gunzip(member), json);
  std::string big;
  // A longer input of short repeating numbers checks a round trip beyond the trivial cases.
  for (int i = 0; i < 5000; ++i) big += std::to_string(i * 7919 % 1000) + ",";
  EXPECT_EQ(gunzip(diag::gzip_member(big)), big);
}

// Only a whole number of seconds with an optional leading '+' is accepted, up to the largest
// uint64; one more overflows to nothing. Dates, signs other than '+', fractions, inner spaces,
// control characters and non-ASCII bytes are all rejected.
TEST(DiagSender, RetryAfterValues) {
  const struct {
    const char* value;
    std::optional<std::uint64_t> seconds;
  } cases[] = {
      {"120", 120},
      {"+120", 120},
      {"0", 0},
      {"18446744073709551615", 18446744073709551615u},
      {"18446744073709551616", std::nullopt},
      {"-5", std::nullopt},
      {"1.5", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"1 20", std::nullopt},
      {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
      {"12\x01", std::nullopt},
      {"12\xc3\xa9", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_retry_after(c.value), c.seconds) << c.value;
}

// Status 0 (no reply) means retry later. Any 2xx is delivered whatever its Retry-After says. A 503
// or 429 with a valid Retry-After waits that many seconds; without one, or on a 500, it is retry
// later. Other 1xx, 3xx and 4xx codes, such as 428 and 430, are refused even when they carry a
// Retry-After.
TEST(DiagSender, ReplyClassification) {
  const struct {
    long status;
    std::optional<std::string_view> retry_after;
    K kind;
    std::uint64_t seconds;
  } cases[] = {
      {0, std::nullopt, K::retry_later, 0},     {200, std::nullopt, K::delivered, 0},
      {201, "5", K::delivered, 0},              {299, std::nullopt, K::delivered, 0},
      {503, "120", K::retry_after, 120},        {503, "+120", K::retry_after, 120},
      {503, "soon", K::retry_later, 0},         {429, std::nullopt, K::retry_later, 0},
      {429, "7", K::retry_after, 7},            {500, "", K::retry_later, 0},
      {404, "7", K::refused, 0},                {400, std::nullopt, K::refused, 0},
      {302, std::nullopt, K::refused, 0},       {101, std::nullopt, K::refused, 0},
      {428, std::nullopt, K::refused, 0},       {430, std::nullopt, K::refused, 0},
  };
  for (const auto& c : cases) {
    const auto outcome = classify_reply(c.status, c.retry_after);
    EXPECT_EQ(outcome.kind, c.kind) << c.status;
    EXPECT_EQ(outcome.seconds, c.seconds) << c.status;
  }
}

struct LiveSender : ::testing::Test {
  MakerService service;
  std::vector<std::string> logged;
  // This relies on declaration order: service and logged exist before this initialiser runs, so
  // the host, the CA and the log target are ready.
  std::unique_ptr<diag::CurlSender> sender = make(service.host(), service.ca_pem());

  std::unique_ptr<diag::CurlSender> make(const std::string& host, const std::string& ca) {
    diag::SenderSettings s{host, "Kestrom/2.7.0", ca, 3000, 2000};
    return std::make_unique<diag::CurlSender>(s, [this](std::string_view line) { logged.emplace_back(line); });
  }
};

// The service keeps each install's batches in a directory named after this id.
const std::string install_id = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";

// Builds a batch body holding the given number of empty "desempenho" events.
std::string batch(std::size_t events = 1) {
  Json body{{"install_id", install_id}, {"idioma", "en"}, {"eventos", Json::array()}};
  for (std::size_t i = 0; i < events; ++i)
    body["eventos"].push_back({{"dados", Json::object()}, {"t", 1}, {"tipo", "desempenho"}});
  return json_text(body);
}

// Each delivered batch becomes its own file, forget deletes the whole install directory, and
// successful sends log nothing.
TEST_F(LiveSender, BatchIsStoredAndForgetRemovesIt) {
  EXPECT_EQ(sender->send("/v1/lote", batch()).kind, K::delivered);
  EXPECT_EQ(sender->send("/v1/lote", batch(2)).kind, K::delivered);
  const fs::path held = service.state() / "diag" / install_id;
  std::vector<Json> stored;
  for (const auto& entry : fs::directory_iterator(held)) stored.push_back(*json_parse(slurp(entry.path())));
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0]["install_id"], install_id);

  EXPECT_EQ(sender->send("/v1/esquecer", json_text(Json{{"install_id", install_id}})).kind, K::delivered);
  EXPECT_FALSE(fs::exists(held));
  EXPECT_TRUE(logged.empty());
}

// Refusals are logged with their status. An install_id that climbs out of the directory gets 400,
// and an unknown path gets 404.
TEST_F(LiveSender, RefusalsAndRetriesFromTheService) {
  EXPECT_EQ(sender->send("/v1/lote", R"({"install_id":"../../x","eventos":[1]})"),
            (diag::SendOutcome{K::refused, 0, 400}));
  EXPECT_EQ(sender->send("/v1/nada", batch()).kind, K::refused);
  EXPECT_EQ(logged, (std::vector<std::string>{"lote recusado (400)", "lote recusado (404)"}));

  const struct {
    Json how;
    diag::SendOutcome outcome;
  } cases[] = {
      {{{"status", 503}, {"retry_after", "120"}}, {K::retry_after, 120, 503}},
      {{{"status", 503}, {"retry_after", "Wed, 21 Oct 2015 07:28:00 GMT"}}, {K::retry_later, 0, 503}},
      {{{"status", 503}, {"retry_after", "99999999999999999999999"}}, {K::retry_later, 0, 503}},
      {{{"status", 429}}, {K::retry_later, 0, 429}},
      {{{"status", 201}}, {K::delivered, 0, 201}},
      {{{"status", 204}}, {K::delivered, 0, 204}},
      {{{"status", 301}}, {K::refused, 0, 301}},
      {{{"status", 200}, {"tamanho", 20'000'000}}, {K::delivered, 0, 200}},
  };
  for (const auto& c : cases) {
    // misbehave sets how the batch endpoint answers next. A Retry-After that overflows uint64
    // falls back to retry later, and a large reply body is still delivered.
    service.misbehave({{"lote", c.how}});
    EXPECT_EQ(sender->send("/v1/lote", batch()), c.outcome) << c.how;
  }
  // No batch may be stored under any of the misbehaving answers, including the 2xx ones.
  EXPECT_FALSE(fs::exists(service.state() / "diag"));
}

TEST_F(LiveSender, NoServiceOrAnUntrustedOneIsRetryLater) {
  const std::string host = service.host();
  service.stop();
  // The last field is false: with no service, or a CA that cannot be used, the request is not
  // counted as possibly arrived. Neither case logs anything.
  EXPECT_EQ(sender->send("/v1/lote", batch()), (diag::SendOutcome{K::retry_later, 0, 0, false}));
  EXPECT_EQ(make(host, "not a certificate")->send("/v1/lote", batch()), (diag::SendOutcome{K::retry_later, 0, 0, false}));
  EXPECT_TRUE(logged.empty());
}

// A service that stores an upload after we stopped waiting: the outcome says
// it may have arrived, and the batch is indeed stored later.
TEST_F(LiveSender, UploadHeldPastTheTimeoutMayHaveArrived) {
  service.misbehave({{"lote", {{"atraso_ms", 1500}}}});
  // Both timeouts are shorter than the 1500 ms the service holds the upload, so the sender gives
  // up first.
  diag::SenderSettings s{service.host(), "Kestrom/2.7.0", service.ca_pem(), 700, 700};
  diag::CurlSender impatient(s, nullptr);
  // The last field set to true marks that the request went out and may still have arrived.
  EXPECT_EQ(impatient.send("/v1/lote", batch()), (diag::SendOutcome{K::retry_later, 0, 0, true}));
  // The late store is polled for up to 10 s in 50 ms steps.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(service.state() / "diag" / install_id) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(fs::exists(service.state() / "diag" / install_id));
}

}  // namespace
