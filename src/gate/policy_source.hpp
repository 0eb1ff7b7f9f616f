#pragma once
// The gate's two sources of a signed policy over the network: the policy
// service (asked with a fresh nonce) and the fallback file on the download
// host. Both share one HTTPS client, built at the first request of either.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "gate/change_note.hpp"
#include "gate/game_version_info.hpp"
#include "gate/https_client.hpp"
#include "gate/known_builds.hpp"
#include "gate/policy_payload.hpp"

// Where the policy comes from and how it is checked.
struct GateEndpoints {
  std::string api_host;       // host[:port] of the policy service
  std::string download_host;  // host[:port] of the fallback file
  std::string public_key_hex; // 64 hex digits
  HttpsSettings http;
};

// The endpoints fixed when the program was built.
GateEndpoints built_in_endpoints();

// Counters and the server clock's offset, read by the snapshot on any thread.
struct GateCounters {
  std::atomic<std::uint64_t> policy_requests{0};
  std::atomic<std::uint64_t> file_requests{0};
  std::atomic<std::int64_t> server_clock_delta{0};
};
GateCounters& gate_counters();

class PolicySource {
 public:
  struct Deps {
    GateEndpoints endpoints;
    GateCounters* counters = nullptr;
    std::string app_version;  // this build's full version text
    std::function<GameVersionInfo()> game_version;
    std::function<void(const BuildPairs&)> merge_known_builds;
    std::function<void(std::string_view tag, std::string_view message)> log;
    std::function<std::int64_t()> now_ms;
  };
  explicit PolicySource(Deps deps);

  // Asks the policy service; `revision` is the held policy's rev (0: none).
  // Blocking, on the gate thread only.
  PolicyResult request_policy(std::uint64_t revision);
  // Fetches the fallback file and checks it against the held rev.
  PolicyResult request_policy_file(std::uint64_t revision);

 private:
  HttpsClient* client();
  FetchResult fetch(HttpsClient& http, const std::string& url);

  Deps deps_;
  ChangeNote transport_cause_;
  std::once_flag client_once_;
  std::unique_ptr<HttpsClient> client_;
};

// 16 random bytes from the operating system as 32 lower-case hex digits.
std::string draw_nonce();
