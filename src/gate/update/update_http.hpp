#pragma once
// The updater's HTTPS transfers: the release manifest within one time limit
// (connection to the last byte), and the package with a stall limit (no byte
// for a while) and a generous overall cap instead, so a slow line can finish
// while a dead one fails quickly. HTTPS only, certificates checked, no
// redirects, bodies capped while they arrive.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct UpdateHttpSettings {
  std::string user_agent = "Skarvel";
  std::string ca_pem;  // the trusted certificates (PEM); empty: the system's certificate store
  long manifest_timeout_ms = 20000;
  std::size_t manifest_cap = 64 * 1024;
  long connect_timeout_ms = 20000;
  long stall_seconds = 20;               // the package: no byte for this long fails
  long package_timeout_ms = 30L * 60 * 1000;
  std::size_t package_cap = 256u * 1024 * 1024;
};

// Called with each chunk's length and the announced total, when there is one.
using ChunkCallback = std::function<void(std::size_t, std::optional<std::uint64_t>)>;

// The body of a 200 to 299 reply, or a short text: "tempo esgotado",
// "sem conexao", "status 404", "transferencia parada ha 20 s", ...
std::expected<std::string, std::string> fetch_manifest(const UpdateHttpSettings& settings, const std::string& url);
std::expected<std::vector<unsigned char>, std::string> fetch_package(const UpdateHttpSettings& settings,
                                                                     const std::string& url,
                                                                     const ChunkCallback& on_chunk);
