// The updater's transfers against the maker's real service on loopback:
// progress with and without an announced length, and each way a download
// can go wrong.

#include "gate/update/update_http.hpp"

#include <gtest/gtest.h>

#include "config/services.hpp"
#include "maker_service_fixture.hpp"

namespace {

// The folder of the release manifest on the download host ("releases").
std::string update_folder() {
  const std::string endpoint = config::update_endpoint;
  const auto path = endpoint.find('/', std::string("https://").size());
  return endpoint.substr(path, endpoint.rfind('/') - path);
}

// Each test gets its own fixture, so each has its own MakerService with a manifest and a 200 KiB
// package under "updates", and settings that trust that service's CA.
class UpdateHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    spit(service_.state() / "updates" / "latest.json", R"({"version":"2.7.1"})");
    package_.resize(200 * 1024);
    // Byte i is i * 7 cut to a char, so the content keeps changing (byte 40 is 280, which stores
    // as 24); a chunk delivered twice or out of order fails the comparison below.
    for (std::size_t i = 0; i < package_.size(); ++i) package_[i] = static_cast<char>(i * 7);
    spit(service_.state() / "updates" / "p.tar.gz", package_);
    settings_.ca_pem = service_.ca_pem();
    // A one-second stall limit, so the "stalls" case below fails quickly instead of waiting for a
    // longer limit.
    settings_.stall_seconds = 1;
  }
  // The same folder as the configured endpoint, but on the loopback service's host.
  std::string url(const std::string& name) const { return "https://" + service_.host() + update_folder() + "/" + name; }

  MakerService service_;
  std::string package_;
  UpdateHttpSettings settings_;
};

}  // namespace

TEST_F(UpdateHttp, ManifestAndPackageArriveWithTheirLengths) {
  const auto manifest = fetch_manifest(settings_, url("latest.json"));
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(*manifest, R"({"version":"2.7.1"})");

  // The first pass sends the package with its length, the second with "sem_tamanho" set, so no
  // length is announced.
  for (const bool chunked : {false, true}) {
    service_.misbehave({{"pacote", {{"sem_tamanho", chunked}}}});
    std::size_t received = 0;
    std::vector<std::optional<std::uint64_t>> totals;
    // The callback gets each chunk's size and the announced total; the sizes must add up to the
    // whole package.
    const auto package = fetch_package(settings_, url("p.tar.gz"), [&](std::size_t n, std::optional<std::uint64_t> total) {
      received += n;
      totals.push_back(total);
    });
    ASSERT_TRUE(package) << package.error();
    EXPECT_EQ(std::string(package->begin(), package->end()), package_);
    EXPECT_EQ(received, package_.size());
    ASSERT_FALSE(totals.empty());
    // Only the first call's total is checked: 204800 when announced, nullopt when not.
    EXPECT_EQ(totals.front(), chunked ? std::nullopt : std::optional<std::uint64_t>(package_.size())) << chunked;
  }
}

TEST_F(UpdateHttp, BrokenSlowAndOversizedTransfersFailWithAReason) {
  const auto nothing = [](std::size_t, std::optional<std::uint64_t>) {};
  const struct {
    const char* what;
    Json misbehave;
    std::string name;
    // cap becomes the package_cap of this case's settings.
    std::size_t cap;
    const char* error;
  } cases[] = {
      {"missing package", Json::object(), "absent.tar.gz", 1 << 20, "status 404"},
      {"server error", {{"pacote", {{"status", 503}}}}, "p.tar.gz", 1 << 20, "status 503"},
      {"hidden name", Json::object(), ".hidden", 1 << 20, "status 404"},
      {"truncated", {{"pacote", {{"truncar", 50000}}}}, "p.tar.gz", 1 << 20, "incompleta"},
      {"stalls", {{"pacote", {{"parar_apos", 20000}}}}, "p.tar.gz", 1 << 20, "parada"},
      {"larger than the cap", Json::object(), "p.tar.gz", 100 * 1024, "maior que o limite"},
      {"larger than the cap, no length", {{"pacote", {{"sem_tamanho", true}}}}, "p.tar.gz", 100 * 1024,
       "maior que o limite"},
  };
  // The cap is 1 MiB everywhere except the two 100 KiB cases, and only those are smaller than the
  // 204800-byte package, so only they can fail on size.
  for (const auto& c : cases) {
    service_.misbehave(c.misbehave);
    // A copy of the settings, so one case's cap never carries over to the next.
    UpdateHttpSettings settings = settings_;
    settings.package_cap = c.cap;
    const auto package = fetch_package(settings, url(c.name), nothing);
    ASSERT_FALSE(package) << c.what;
    EXPECT_NE(package.error().find(c.error), std::string::npos) << c.what << ": " << package.error();
  }

  // The manifest fails with the bare status text. Once the service is stopped, there is nothing to
  // connect to, which gives "sem conexao".
  service_.misbehave({{"manifesto", {{"status", 404}}}});
  EXPECT_EQ(fetch_manifest(settings_, url("latest.json")).error(), "status 404");
  service_.stop();
  EXPECT_EQ(fetch_manifest(settings_, url("latest.json")).error(), "sem conexao");
}
