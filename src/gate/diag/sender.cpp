/*
 * Frames a gzip body by hand around zlib's raw deflate, posts it with libcurl and turns the reply
 * into a SendOutcome. One template handle, configured once under std::call_once, holds the fixed
 * options. Each send copies it under template_lock_, adds URL, headers and body, performs the
 * request, reads the status, pre-transfer time and retry-after header, and frees the copy. The
 * pure helpers hold no state apart from the CRC table built on first use.
 */
#include "gate/diag/sender.hpp"

#include <curl/curl.h>
#include <zlib.h>

#include <array>
#include <charconv>

#include "gate/ca_trust.hpp"

namespace diag {
namespace {

const std::array<std::uint32_t, 256>& crc_table() {
  // The table is built at the first call by a function-local static initialiser, which the
  // language makes race-free.
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      // Each entry is its byte run through eight shift-and-xor steps, so crc32_of can then handle
      // a whole byte per lookup.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table;
}

void put_le32(std::string& out, std::uint32_t value) {
  // Least significant byte first, as the gzip trailer stores both of its words.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::string raw_deflate(std::string_view bytes) {
  z_stream z{};
  // A negative window size makes zlib write a bare deflate stream without its own header and
  // checksum, since gzip_member supplies that framing.
  if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  // deflateBound sizes the buffer for the worst case, so a single deflate call with Z_FINISH is
  // expected to end the stream; any other result returns an empty string.
  std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int done = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return done == Z_STREAM_END ? out : std::string();
}

// The body is never read: the first byte of it ends the transfer, so a huge
// or endless reply costs nothing. The status is known by then.
std::size_t skip_body(char*, std::size_t, std::size_t, void*) { return 0; }

bool curl_ready() {
  // Initialised once per process. A failure is remembered, and client() then never builds a
  // handle.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

}  // namespace

std::uint32_t crc32_of(std::string_view bytes) {
  const auto& table = crc_table();
  // The register starts with all bits set, takes each byte through the table, and is inverted at
  // the end.
  std::uint32_t c = 0xFFFFFFFFu;
  for (const char byte : bytes) c = table[(c ^ static_cast<std::uint8_t>(byte)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::string gzip_member(std::string_view bytes) {
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  out += raw_deflate(bytes);
  put_le32(out, crc32_of(bytes));
  // The trailer's length is the input size modulo 2^32.
  put_le32(out, static_cast<std::uint32_t>(bytes.size() & 0xFFFFFFFFu));
  return out;
}

std::optional<std::uint64_t> parse_retry_after(std::string_view value) {
  // Any byte outside printable ASCII, apart from space and tab, rejects the value. The digit check
  // below then rejects blanks as well: " 30" gives nothing, while "+30" gives 30.
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (!(byte == ' ' || byte == '\t' || (byte >= 0x21 && byte <= 0x7E))) return std::nullopt;
  }
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  for (const char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t seconds = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  // from_chars reports out of range for values beyond 64 bits, such as "99999999999999999999",
  // which then gives nothing.
  if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return seconds;
}

SendOutcome classify_reply(long status, std::optional<std::string_view> retry_after) {
  using K = SendOutcome::Kind;
  // A status of 0 means curl got no reply at all.
  if (status <= 0) return {K::retry_later, 0, 0};
  if (status >= 200 && status <= 299) return {K::delivered, 0, status};
  // A 503 with "30" gives retry_after of 30 s, while a 429 with a date or no header gives
  // retry_later. Every other status, 3xx included since redirects are not followed, is refused.
  if (status == 429 || status >= 500) {
    const auto seconds = retry_after ? parse_retry_after(*retry_after) : std::nullopt;
    if (seconds) return {K::retry_after, *seconds, status};
    return {K::retry_later, 0, status};
  }
  return {K::refused, 0, status};
}

CurlSender::CurlSender(SenderSettings settings, std::function<void(std::string_view)> log)
    : settings_(std::move(settings)), log_(std::move(log)) {}

CurlSender::~CurlSender() {
  if (template_ != nullptr) curl_easy_cleanup(static_cast<CURL*>(template_));
}

void* CurlSender::client() {
  // If any option fails, the handle is freed and template_ stays null. call_once still counts as
  // done, so no later send retries the build.
  std::call_once(built_, [this] {
    if (!curl_ready()) return;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return;
    const auto set = [curl](auto option, auto value) { return curl_easy_setopt(curl, option, value) == CURLE_OK; };
    const bool ok = set(CURLOPT_PROTOCOLS_STR, "https") && set(CURLOPT_FOLLOWLOCATION, 0L) &&
                    set(CURLOPT_SSL_VERIFYPEER, 1L) && set(CURLOPT_SSL_VERIFYHOST, 2L) && set(CURLOPT_NOSIGNAL, 1L) &&
                    set(CURLOPT_USERAGENT, settings_.user_agent.c_str()) &&
                    set(CURLOPT_TIMEOUT_MS, settings_.total_timeout_ms) &&
                    set(CURLOPT_CONNECTTIMEOUT_MS, settings_.connect_timeout_ms) &&
                    set(CURLOPT_WRITEFUNCTION, skip_body) &&
                    trust_only(curl, settings_.ca_pem);
    if (!ok) {
      curl_easy_cleanup(curl);
      return;
    }
    template_ = curl;
  });
  return template_;
}

SendOutcome CurlSender::send(std::string_view path, std::string_view json_body) {
  void* base = client();
  if (base == nullptr) return {};
  CURL* curl = nullptr;
  {
    std::lock_guard guard(template_lock_);
    // curl_easy_duphandle copies the template's options, so each send works on its own handle and
    // the template itself is never performed.
    curl = curl_easy_duphandle(static_cast<CURL*>(base));
  }
  if (curl == nullptr) return {};

  const std::string url = "https://" + settings_.api_host + std::string(path);
  const std::string body = gzip_member(json_body);
  curl_slist* headers = nullptr;
  // An empty "Expect:" stops curl from waiting for a 100-continue before sending the body. A
  // failed append keeps the list built so far.
  for (const char* header : {"content-type: application/json", "content-encoding: gzip", "Expect:"}) {
    if (curl_slist* more = curl_slist_append(headers, header)) headers = more;
  }
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // CURLOPT_POSTFIELDS does not copy the data, so `body` must live until curl_easy_perform
  // returns, as it does here.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  const CURLcode result = curl_easy_perform(curl);

  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // Past the connection and its handshake the request was on its way.
  curl_off_t began_us = 0;
  curl_easy_getinfo(curl, CURLINFO_PRETRANSFER_TIME_T, &began_us);
  std::optional<std::string> retry_after;
  curl_header* header = nullptr;
  // The header's value belongs to the handle, so it is copied into a string before
  // curl_easy_cleanup frees the handle.
  if (status > 0 && curl_easy_header(curl, "retry-after", 0, CURLH_HEADER, -1, &header) == CURLHE_OK)
    retry_after = header->value;
  curl_easy_cleanup(curl);
  curl_slist_free_all(headers);

  SendOutcome outcome = classify_reply(status, retry_after);
  // Only a failed transfer with no status that got past the pre-transfer stage counts. A
  // connection that never completed leaves began_us at 0.
  outcome.may_have_arrived = status <= 0 && result != CURLE_OK && began_us > 0;
  if (outcome.kind == SendOutcome::Kind::refused && log_) log_("lote recusado (" + std::to_string(status) + ")");
  return outcome;
}

}  // namespace diag
