/*
 * Runs one libcurl easy transfer per fetch, with a Transfer value shared between transfer and the
 * body callback through CURLOPT_WRITEDATA. The callback checks the status and the size on each
 * chunk and aborts by returning 0. It leaves a flag that transfer reads after curl_easy_perform,
 * to choose the error text ahead of curl's own code.
 */
#include "gate/update/update_http.hpp"

#include <curl/curl.h>

#include <memory>

#include "gate/ca_trust.hpp"

namespace {

struct Transfer {
  CURL* curl = nullptr;
  std::size_t cap = 0;
  std::vector<unsigned char> body;
  const ChunkCallback* on_chunk = nullptr;
  bool too_large = false;
  bool bad_status = false;
};

std::optional<std::uint64_t> announced_length(CURL* curl) {
  curl_off_t length = -1;
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0)
    return std::nullopt;
  return static_cast<std::uint64_t>(length);
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  long status = 0;
  // A reply outside 2xx is refused at its first body byte, so an error page is never kept. This
  // includes a redirect, since redirects are not followed.
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    t.bad_status = true;
    return 0;
  }
  const auto total = announced_length(t.curl);
  // The subtraction keeps the test from overflowing, as the body never exceeds cap. An announced
  // length past the cap stops the transfer at its first chunk, without waiting for the bytes.
  if (bytes > t.cap - t.body.size() || (total && *total > t.cap)) {
    t.too_large = true;
    return 0;
  }
  t.body.insert(t.body.end(), data, data + bytes);
  if (t.on_chunk != nullptr && *t.on_chunk) (*t.on_chunk)(bytes, total);
  return bytes;
}

std::string failure_text(CURLcode code, long stall_seconds, bool stall_limited) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      // Package transfers, which have a stall limit, get this text; the manifest's single time
      // limit gives the plain one.
      if (stall_limited) return "transferencia parada ou lenta demais (limite de " + std::to_string(stall_seconds) + " s sem progresso)";
      return "tempo esgotado";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return "sem conexao";
    case CURLE_PARTIAL_FILE:
      return "transferencia incompleta";
    default:
      if (code == CURLE_SSL_CONNECT_ERROR || code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CERTPROBLEM ||
          code == CURLE_SSL_CACERT_BADFILE)
        return "sem conexao segura (" + std::string(curl_easy_strerror(code)) + ")";
      return curl_easy_strerror(code);
  }
}

bool curl_ready() {
  // A function-local static runs curl_global_init once, even with several threads, and a failure
  // is kept rather than retried.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

std::expected<std::vector<unsigned char>, std::string> transfer(const UpdateHttpSettings& s, const std::string& url,
                                                                bool package, const ChunkCallback* on_chunk) {
  if (!curl_ready()) return std::unexpected(std::string("a biblioteca HTTP nao iniciou"));
  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
  if (!handle) return std::unexpected(std::string("o cliente HTTP nao pode ser criado"));
  CURL* curl = handle.get();
  Transfer t;
  t.curl = curl;
  t.cap = package ? s.package_cap : s.manifest_cap;
  t.on_chunk = on_chunk;
  const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      package ? curl_slist_append(nullptr, "Accept: application/octet-stream") : nullptr, curl_slist_free_all);
  const auto set = [curl](auto option, auto value) { return curl_easy_setopt(curl, option, value) == CURLE_OK; };
  // Only https is allowed, redirects are not followed, and both the certificate and the host name
  // are checked. NOSIGNAL keeps libcurl's timeouts from using signals, which matters in a threaded
  // program.
  bool ok = set(CURLOPT_URL, url.c_str()) && set(CURLOPT_PROTOCOLS_STR, "https") &&
            set(CURLOPT_FOLLOWLOCATION, 0L) && set(CURLOPT_SSL_VERIFYPEER, 1L) && set(CURLOPT_SSL_VERIFYHOST, 2L) &&
            set(CURLOPT_NOSIGNAL, 1L) && set(CURLOPT_USERAGENT, s.user_agent.c_str()) &&
            set(CURLOPT_WRITEFUNCTION, on_body) && set(CURLOPT_WRITEDATA, &t) &&
            trust_only(curl, s.ca_pem);
  if (package) {
    // A LOW_SPEED_LIMIT of 1 with the stall time fails a package that averages under one byte a
    // second for stall_seconds (20 s by default). The 30-minute overall limit still bounds a slow
    // line.
    ok = ok && set(CURLOPT_HTTPHEADER, headers.get()) && set(CURLOPT_CONNECTTIMEOUT_MS, s.connect_timeout_ms) &&
         set(CURLOPT_LOW_SPEED_LIMIT, 1L) && set(CURLOPT_LOW_SPEED_TIME, s.stall_seconds) &&
         set(CURLOPT_TIMEOUT_MS, s.package_timeout_ms);
  } else {
    ok = ok && set(CURLOPT_TIMEOUT_MS, s.manifest_timeout_ms);
  }
  if (!ok) return std::unexpected(std::string("o cliente HTTP recusou seus ajustes"));

  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // An abort from on_body shows up in code as a write error, so too_large and the status are
  // checked first to name the real cause. A status of 0 means no reply came.
  if (t.too_large) return std::unexpected(std::string(package ? "pacote maior que o limite" : "manifesto maior que o limite"));
  if (status != 0 && (status < 200 || status > 299)) return std::unexpected("status " + std::to_string(status));
  if (code != CURLE_OK) return std::unexpected(failure_text(code, s.stall_seconds, package));
  return std::move(t.body);
}

}  // namespace

std::expected<std::string, std::string> fetch_manifest(const UpdateHttpSettings& settings, const std::string& url) {
  auto body = transfer(settings, url, false, nullptr);
  if (!body) return std::unexpected(body.error());
  // The bytes are taken as they came; nothing checks that they are text.
  return std::string(body->begin(), body->end());
}

std::expected<std::vector<unsigned char>, std::string> fetch_package(const UpdateHttpSettings& settings,
                                                                     const std::string& url,
                                                                     const ChunkCallback& on_chunk) {
  return transfer(settings, url, true, &on_chunk);
}
