/*
 * Wraps one libcurl easy handle as a locked GET client. build starts the library once and sets
 * every transport rule on the handle, returning only an error text if any rule is refused. get
 * runs one transfer, collects the body through on_body into a per-call Transfer, then maps the
 * libcurl code and the HTTP status to a body or a GateError.
 */
#include "gate/https_client.hpp"

#include <curl/curl.h>

#include "gate/ca_trust.hpp"

namespace {

enum class Stop { none, status, too_long };

// Per-call state that the write callback fills; it lives on get's stack.
struct Transfer {
  CURL* curl = nullptr;
  std::size_t cap = 0;
  std::string body;
  Stop stop = Stop::none;
  long status = 0;
};

// Returning less than given makes curl end the transfer with a write error.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  // The status is read on every chunk, so a non-200 reply stops before any of its body is kept.
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &t.status);
  if (t.status != 200) {
    t.stop = Stop::status;
    return 0;
  }
  // body never exceeds cap, so cap - body.size() cannot wrap. With cap 16384 and 16000 bytes held,
  // a 500-byte chunk exceeds the 384 left and stops the transfer.
  if (bytes > t.cap - t.body.size()) {
    t.stop = Stop::too_long;
    return 0;
  }
  t.body.append(data, bytes);
  return bytes;
}

bool tls_failure(CURLcode code) {
  switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return true;
    default:
      return false;
  }
}

GateError transport_error(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return GateError::network("tempo esgotado");
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return GateError::network("sem conexao");
    default:
      return GateError::network(tls_failure(code) ? "sem conexao" : "pedido");
  }
}

// The player sees one "sem conexao" for a network down and a certificate
// refused alike; the log needs to tell them apart. The library's message for
// this transfer names the cause (a missing or wrong certificate, a refused
// port), its generic text for the code when it has none.
std::string transport_cause(CURLcode code, const char* message) {
  // A timeout gets no cause; its error already says "tempo esgotado".
  if (code == CURLE_OPERATION_TIMEDOUT) return {};
  const std::string said = message[0] != '\0' ? message : curl_easy_strerror(code);
  if (tls_failure(code)) return "sem conexao segura (" + said + ")";
  return transport_error(code).detail + " (" + said + ")";
}

bool global_ready() {
  // Initialised once for the process; a failed start is remembered and never retried.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

}  // namespace

std::expected<std::unique_ptr<HttpsClient>, std::string> HttpsClient::build(HttpsSettings settings) {
  if (!global_ready()) return std::unexpected(std::string("the HTTP library could not start"));
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return std::unexpected(std::string("the HTTP client could not be made"));
  const auto set = [curl](auto option, auto value) { return curl_easy_setopt(curl, option, value) == CURLE_OK; };
  // The && chain stops at the first refused option. VERIFYHOST 2 requires the certificate name to
  // match the host, and NOSIGNAL keeps libcurl from using signals for its timeouts.
  const bool ok = set(CURLOPT_PROTOCOLS_STR, "https") && set(CURLOPT_REDIR_PROTOCOLS_STR, "https") &&
                  set(CURLOPT_FOLLOWLOCATION, 0L) && set(CURLOPT_SSL_VERIFYPEER, 1L) &&
                  set(CURLOPT_SSL_VERIFYHOST, 2L) && set(CURLOPT_NOSIGNAL, 1L) &&
                  set(CURLOPT_USERAGENT, settings.user_agent.c_str()) &&
                  set(CURLOPT_TIMEOUT_MS, settings.total_timeout_ms) &&
                  set(CURLOPT_CONNECTTIMEOUT_MS, settings.connect_timeout_ms) &&
                  set(CURLOPT_WRITEFUNCTION, on_body) &&
                  trust_only(curl, settings.ca_pem);
  if (!ok) {
    // The handle is freed here because no client owns it yet.
    curl_easy_cleanup(curl);
    return std::unexpected(std::string("the HTTP client refused its settings"));
  }
  return std::unique_ptr<HttpsClient>(new HttpsClient(std::move(settings), curl));
}

HttpsClient::HttpsClient(HttpsSettings settings, void* handle) : settings_(std::move(settings)), handle_(handle) {}

HttpsClient::~HttpsClient() { curl_easy_cleanup(static_cast<CURL*>(handle_)); }

FetchResult HttpsClient::get(const std::string& url, std::string* cause) {
  // One handle serves every call, so transfers run one at a time.
  std::lock_guard guard(lock_);
  CURL* curl = static_cast<CURL*>(handle_);
  Transfer t;
  t.curl = curl;
  t.cap = settings_.body_cap;
  char message[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
  const CURLcode code = curl_easy_perform(curl);
  // t and message live on this stack, so the handle must not keep pointing at them after the
  // transfer.
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
  if (cause != nullptr) cause->clear();

  // This is checked first because the cap stop ends the transfer with a write error, which would
  // otherwise read as a failed body.
  if (t.stop == Stop::too_long) return GateError::malformed("tamanho");
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (status == 0) {  // no reply came
    if (cause != nullptr) *cause = transport_cause(code, message);
    return transport_error(code);
  }
  if (status != 200) return GateError::http_status(static_cast<std::uint32_t>(status));
  // Status 200 with a failing code means the transfer broke while the body arrived.
  if (code != CURLE_OK) return GateError::network("corpo");
  return std::move(t.body);
}
