#include "gate/https_client.hpp"

#include <curl/curl.h>

namespace {

enum class Stop { none, status, too_long };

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
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &t.status);
  if (t.status != 200) {
    t.stop = Stop::status;
    return 0;
  }
  if (bytes > t.cap - t.body.size()) {
    t.stop = Stop::too_long;
    return 0;
  }
  t.body.append(data, bytes);
  return bytes;
}

GateError transport_error(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return GateError::network("tempo esgotado");
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return GateError::network("sem conexao");
    default:
      return GateError::network("pedido");
  }
}

bool global_ready() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

// A configured authority file is the only trust: the library's built-in CA
// folder would otherwise be searched too. Empty: the system's store.
template <typename Set>
bool trust_only(const Set& set, const std::string& ca_file) {
  if (ca_file.empty()) return true;
  return set(CURLOPT_CAINFO, ca_file.c_str()) && set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
}

}  // namespace

std::expected<std::unique_ptr<HttpsClient>, std::string> HttpsClient::build(HttpsSettings settings) {
  if (!global_ready()) return std::unexpected(std::string("the HTTP library could not start"));
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return std::unexpected(std::string("the HTTP client could not be made"));
  const auto set = [curl](auto option, auto value) { return curl_easy_setopt(curl, option, value) == CURLE_OK; };
  const bool ok = set(CURLOPT_PROTOCOLS_STR, "https") && set(CURLOPT_REDIR_PROTOCOLS_STR, "https") &&
                  set(CURLOPT_FOLLOWLOCATION, 0L) && set(CURLOPT_SSL_VERIFYPEER, 1L) &&
                  set(CURLOPT_SSL_VERIFYHOST, 2L) && set(CURLOPT_NOSIGNAL, 1L) &&
                  set(CURLOPT_USERAGENT, settings.user_agent.c_str()) &&
                  set(CURLOPT_TIMEOUT_MS, settings.total_timeout_ms) &&
                  set(CURLOPT_CONNECTTIMEOUT_MS, settings.connect_timeout_ms) &&
                  set(CURLOPT_WRITEFUNCTION, on_body) &&
                  trust_only(set, settings.ca_file);
  if (!ok) {
    curl_easy_cleanup(curl);
    return std::unexpected(std::string("the HTTP client refused its settings"));
  }
  return std::unique_ptr<HttpsClient>(new HttpsClient(std::move(settings), curl));
}

HttpsClient::HttpsClient(HttpsSettings settings, void* handle) : settings_(std::move(settings)), handle_(handle) {}

HttpsClient::~HttpsClient() { curl_easy_cleanup(static_cast<CURL*>(handle_)); }

FetchResult HttpsClient::get(const std::string& url) {
  std::lock_guard guard(lock_);
  CURL* curl = static_cast<CURL*>(handle_);
  Transfer t;
  t.curl = curl;
  t.cap = settings_.body_cap;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  const CURLcode code = curl_easy_perform(curl);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);

  if (t.stop == Stop::too_long) return GateError::malformed("tamanho");
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (status == 0) return transport_error(code);  // no reply came
  if (status != 200) return GateError::http_status(static_cast<std::uint32_t>(status));
  if (code != CURLE_OK) return GateError::network("corpo");
  return std::move(t.body);
}
