#pragma once
// The diagnostics' one way out: a JSON body posted gzip-compressed to the
// maker's API host, the reply reduced to what the caller does next.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace diag {

struct SendOutcome {
  enum class Kind { retry_later, retry_after, delivered, refused };
  Kind kind = Kind::retry_later;
  std::uint64_t seconds = 0;  // retry_after only
  long status = 0;            // the reply's status; 0 without one
  // No answer came although the request had begun: the service may have it
  // (and act on it later) or not.
  bool may_have_arrived = false;

  // Delivered or refused: never to be sent again.
  bool done() const { return kind == Kind::delivered || kind == Kind::refused; }
  bool operator==(const SendOutcome&) const = default;
};

class Sender {
 public:
  virtual ~Sender() = default;
  // Blocks until the outcome is known. `path` starts with "/".
  virtual SendOutcome send(std::string_view path, std::string_view json_body) = 0;
};

// --- pure ---

// CRC-32 as gzip uses it.
std::uint32_t crc32_of(std::string_view bytes);

// One gzip member: a fixed 10-byte header (no name, no time, OS unknown),
// the raw deflate stream at level 6, the CRC-32 and the length.
std::string gzip_member(std::string_view bytes);

// A retry-after value of an optional "+" and decimal digits only, within 64
// bits; nothing for dates, fractions, signs, blanks inside or overflow.
std::optional<std::uint64_t> parse_retry_after(std::string_view value);

// The outcome of a reply with `status` (0: none came) and its first
// retry-after header, if any.
SendOutcome classify_reply(long status, std::optional<std::string_view> retry_after);

// --- the real client ---

struct SenderSettings {
  std::string api_host;  // host[:port]
  std::string user_agent;
  std::string ca_pem;    // the trusted certificates (PEM); empty: the system's certificate store
  long total_timeout_ms = 20'000;
  long connect_timeout_ms = 10'000;
};

// HTTPS only, certificates checked, no redirects; the reply's body is never
// read. The client is built at the first send; when that fails every send is
// retry_later. A refused request logs "lote recusado (<status>)".
class CurlSender final : public Sender {
 public:
  CurlSender(SenderSettings settings, std::function<void(std::string_view message)> log);
  ~CurlSender() override;
  SendOutcome send(std::string_view path, std::string_view json_body) override;

 private:
  void* client();  // the template handle, CURL*; null when it cannot be built

  SenderSettings settings_;
  std::function<void(std::string_view)> log_;
  std::once_flag built_;
  std::mutex template_lock_;  // copies of the template are made one at a time
  void* template_ = nullptr;
};

}  // namespace diag
